#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/format_string.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_date.h"
#include "platform/foundation/ns_file_manager.h"
#include "platform/foundation/ns_log.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/ns_url.h"
#include "platform/foundation/ns_user_defaults.h"
#include "platform/foundation/ns_value.h"
#include "platform/foundation/strings_file.h"
#include "platform/foundation/value_conversions.h"

namespace {

Ref<NSString> S(const char* s) { return NSString::create(s); }

// The bytes of a literal that holds NUL, without its terminator.
template <std::size_t N>
std::string raw(const char (&bytes)[N]) {
  return std::string(bytes, N - 1);
}

// A folder of its own under the system's temporary folder, removed after.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/lp-files-XXXXXX";
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    if (!path_.empty()) NSFileManager::defaultManager()->removeItemAtPath(path_);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rest) const { return path_ + "/" + rest; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& content) {
  NSFileManager::defaultManager()->createDirectoryAtPath(
      NSString::create(path)->stringByDeletingLastPathComponent()->view());
  std::ofstream(path, std::ios::binary) << content;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string xmlOf(const NSObject* plist) {
  Ref<NSData> data = NSPropertyListSerialization::dataFromPropertyList(plist, NSPropertyListXMLFormat_v1_0, nullptr);
  return data ? std::string(data->view()) : std::string();
}

Ref<NSDictionary> dict(std::initializer_list<std::pair<const char*, NSObject*>> pairs) {
  auto d = NSMutableDictionary::create();
  for (auto& [k, v] : pairs) d->setObject(v, S(k));
  return d->copy();
}

// Collects what is written to standard error while it lives.
class StderrCapture {
 public:
  explicit StderrCapture(const std::string& file) : file_(file) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrCapture() { restore(); }
  std::string text() {
    restore();
    return readFile(file_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::string file_;
  int saved_ = -1;
};

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A bundle in a temporary folder:
//   Demo.app/Contents/Info.plist, Linux/Demo, PlugIns/,
//   Resources/.stub.qtz, Resources/en.lproj and de.lproj strings tables.
std::string makeBundle(const TempDir& dir, const char* identifier = "net.example.Demo") {
  const std::string app = dir / "Demo.app";
  writeFile(app + "/Contents/Info.plist", xmlOf(dict({{"CFBundleIdentifier", S(identifier)},
                                                      {"CFBundleExecutable", S("Demo")},
                                                      {"helpURL", S("https://example.com/help")}})));
  writeFile(app + "/Contents/Linux/Demo", "#!/bin/sh\n");
  writeFile(app + "/Contents/Resources/.stub.qtz", "stub");
  writeFile(app + "/Contents/Resources/en.lproj/Localizable.strings",
            xmlOf(dict({{"Quit %@", S("Quit %@")}, {"Only English", S("Only in English")}})));
  writeFile(app + "/Contents/Resources/de.lproj/Localizable.strings",
            "/* German */\n\"Quit %@\" = \"%@ beenden\";\n\"Umlaut\" = \"\\u00DCber\";\n");
  ::mkdir((app + "/Contents/PlugIns").c_str(), 0755);
  return app;
}

// --- User defaults ------------------------------------------------------------

class UserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    NSUserDefaults::resetStandardUserDefaults();
    xdg_.emplace("XDG_CONFIG_HOME", config_.c_str());
    NSBundle::setMainBundlePathForTesting(makeBundle(dir_));
  }
  void TearDown() override {
    NSUserDefaults::resetStandardUserDefaults();
    NSBundle::setMainBundlePathForTesting(nullptr);
    xdg_.reset();
  }
  std::string domainFile() const { return config_ + "/net.example.Demo.plist"; }
  std::vector<std::string> namesInConfig() const {
    std::vector<std::string> names;
    if (Ref<NSArray> list = NSFileManager::defaultManager()->contentsOfDirectoryAtPath(config_)) {
      for (const auto& n : *list) names.push_back(n->descriptionString());
    }
    return names;
  }

  TempDir dir_;
  std::string config_ = dir_ / "config";
  std::optional<ScopedEnv> xdg_;
};

TEST_F(UserDefaultsTest, ValuesAreKeptAcrossInstancesAsCopies) {
  NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
  EXPECT_EQ(defaults->path(), domainFile());
  auto frame = NSMutableDictionary::create();
  frame->setObject(NSNumber::numberWithDouble(0.25), S("alpha"));
  defaults->setObject(frame, S("inputs"));
  frame->setObject(S("changed later"), S("alpha"));  // must not reach the stored value
  defaults->setObject(S("10 20 300 200 0 0 1920 1080 "), "NSWindow Frame Main");
  defaults->setObject(NSData::dataWithBytes("\0\1\2", 3), "tiff");
  defaults->setInteger(-7, "count");
  defaults->setObject(S("gone soon"), "temporary");
  defaults->removeObjectForKey("temporary");
  ASSERT_TRUE(defaults->synchronize());

  const std::string text = readFile(domainFile());
  EXPECT_EQ(text.rfind("<?xml", 0), 0u) << "the application domain is an XML property list";

  NSUserDefaults::resetStandardUserDefaults();
  NSUserDefaults* again = NSUserDefaults::standardUserDefaults();
  ASSERT_NE(again, defaults);
  Ref<NSDictionary> inputs = again->dictionaryForKey("inputs");
  ASSERT_TRUE(inputs);
  EXPECT_DOUBLE_EQ(lp::doubleValue(inputs->objectForKey("alpha")), 0.25);
  EXPECT_FALSE(lp::as<NSMutableDictionary>(inputs.get()));
  EXPECT_EQ(again->stringForKey("NSWindow Frame Main")->str(), "10 20 300 200 0 0 1920 1080 ");
  EXPECT_EQ(again->dataForKey("tiff")->length(), 3u);
  EXPECT_EQ(again->integerForKey("count"), -7);
  EXPECT_FALSE(again->objectForKey("temporary"));
}

TEST_F(UserDefaultsTest, ALinkedFileIsWrittenWhereTheLinkPoints) {
  writeFile(dir_ / "dotfiles/demo.plist", xmlOf(dict({{"old", S("value")}})));
  ::mkdir(config_.c_str(), 0700);
  ASSERT_EQ(::symlink((dir_ / "dotfiles/demo.plist").c_str(), domainFile().c_str()), 0);
  NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
  EXPECT_EQ(defaults->stringForKey("old")->str(), "value");
  defaults->setObject(S("value"), "new");
  ASSERT_TRUE(defaults->synchronize());
  struct stat st {};
  ASSERT_EQ(::lstat(domainFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(readFile(dir_ / "dotfiles/demo.plist").find("new"), std::string::npos);
}

TEST_F(UserDefaultsTest, TheWriterSavesSoonAfterAChangeWithoutSynchronize) {
  auto defaults = makeRef<NSUserDefaults>("net.example.Quick", config_, 0.02);
  defaults->setBool(YES, "flag");
  const std::string file = config_ + "/net.example.Quick.plist";
  // The writer runs on its own clock; wait for its file with a generous bound.
  for (int i = 0; i < 500 && readFile(file).find("flag") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Ref<NSObject> saved = NSPropertyListSerialization::propertyListFromData(NSData::dataWithContentsOfFile(file),
                                                                          NSPropertyListImmutable, nullptr, nullptr);
  ASSERT_TRUE(lp::as<NSDictionary>(saved.get()));
  EXPECT_EQ(lp::as<NSDictionary>(saved.get())->objectForKey("flag"), kCFBooleanTrue);
}

TEST_F(UserDefaultsTest, ValuesChangingAllTheTimeAreStillWrittenButNotWithEveryChange) {
  // A composition that stores its frame count with every frame never lets
  // the writer's delay pass quietly.
  auto defaults = makeRef<NSUserDefaults>("net.example.Busy", config_, 0.1, 0.4);
  const std::string file = config_ + "/net.example.Busy.plist";
  std::set<long> seen;
  const auto start = std::chrono::steady_clock::now();
  long count = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
    defaults->setInteger(++count, "frame");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (count % 10 == 0) {
      Ref<NSObject> saved = NSPropertyListSerialization::propertyListFromData(
          NSData::dataWithContentsOfFile(file), NSPropertyListImmutable, nullptr, nullptr);
      if (auto* d = lp::as<NSDictionary>(saved.get())) seen.insert(lp::integerValue(d->objectForKey("frame")));
    }
  }
  EXPECT_GE(seen.size(), 2u) << "written while the values kept changing";
  EXPECT_LE(seen.size(), 2 / 0.1 + 2) << "never more often than the delay";
}

TEST_F(UserDefaultsTest, SearchListOrderIsApplicationThenGlobalThenRegistration) {
  writeFile(config_ + "/.GlobalPreferences.plist", xmlOf(dict({{"shared", S("global")}, {"globalOnly", S("global")}})));
  NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
  defaults->registerDefaults(dict({{"shared", S("registered")}, {"registeredOnly", S("registered")}}));
  defaults->setObject(S("application"), "shared");

  EXPECT_EQ(defaults->stringForKey("shared")->str(), "application");
  EXPECT_EQ(defaults->stringForKey("globalOnly")->str(), "global");
  EXPECT_EQ(defaults->stringForKey("registeredOnly")->str(), "registered");

  Ref<NSDictionary> all = defaults->dictionaryRepresentation();
  EXPECT_FALSE(lp::as<NSMutableDictionary>(all.get()));
  EXPECT_EQ(all->count(), 3u);
  EXPECT_TRUE(all->objectForKey("shared")->isEqual(S("application")));

  defaults->removeObjectForKey("shared");
  EXPECT_EQ(defaults->stringForKey("shared")->str(), "global");
  EXPECT_TRUE(all->objectForKey("shared")->isEqual(S("application"))) << "a representation is a snapshot";

  // Only the application domain is written.
  ASSERT_TRUE(defaults->synchronize());
  EXPECT_EQ(readFile(domainFile()).find("registered"), std::string::npos);
  EXPECT_EQ(readFile(domainFile()).find("global"), std::string::npos);
}

TEST_F(UserDefaultsTest, AFileThatCannotBeReadIsMovedAsideAndTheDomainStartsEmpty) {
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"random bytes", raw("\x01\x9f\xff garbage \x00\x02")},
      {"truncated XML", xmlOf(dict({{"kept", S("value")}})).substr(0, 120)},
      {"an array at the top", xmlOf(NSArray::arrayWithObjects({S("a")}))},
      {"a truncated binary list", "bplist00\xd1\x01\x02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NSUserDefaults::resetStandardUserDefaults();
    NSFileManager::defaultManager()->removeItemAtPath(config_);
    writeFile(domainFile(), c.content);

    StderrCapture log(dir_ / "log.txt");
    NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
    const std::string logged = log.text();
    EXPECT_EQ(defaults->dictionaryRepresentation()->count(), 0u);
    EXPECT_NE(logged.find("moved it to"), std::string::npos) << logged;
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;

    std::string aside;
    for (const std::string& n : namesInConfig()) {
      if (n.rfind("net.example.Demo.plist.corrupt-", 0) == 0) aside = n;
    }
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(readFile(config_ + "/" + aside), c.content) << "the user's file is kept whole";

    defaults->setObject(S("fresh"), "key");
    ASSERT_TRUE(defaults->synchronize());
    EXPECT_EQ(readFile(config_ + "/" + aside), c.content);
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey("key")->str(), "fresh");
  }
}

TEST_F(UserDefaultsTest, AFileOfAnotherKindOrTooLargeIsMovedAsideWithItsReason) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* reason;
  } cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "it is a FIFO, not a regular file"},
      {"a folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }, "it is a folder"},
      {"over 64 MiB",
       [](const std::string& p) {
         writeFile(p, "");
         ASSERT_EQ(::truncate(p.c_str(), (64 << 20) + 1), 0);
       },
       "larger than 64 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NSUserDefaults::resetStandardUserDefaults();
    NSFileManager::defaultManager()->removeItemAtPath(config_);
    ::mkdir(config_.c_str(), 0700);
    c.make(domainFile());
    StderrCapture log(dir_ / "log.txt");
    // A FIFO would block a reader that opened it first.
    NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
    const std::string logged = log.text();
    EXPECT_NE(logged.find(c.reason), std::string::npos) << logged;
    EXPECT_NE(logged.find("moved it to"), std::string::npos) << logged;
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    defaults->setObject(S("fresh"), "key");
    EXPECT_TRUE(defaults->synchronize());
  }
}

TEST_F(UserDefaultsTest, AnIdentifierTooLongForAFileNameSaysSo) {
  StderrCapture log(dir_ / "log.txt");
  NSUserDefaults defaults(std::string(5000, 'x'), config_);
  defaults.setObject(S("value"), "key");
  EXPECT_FALSE(defaults.synchronize());
  const std::string logged = log.text();
  EXPECT_NE(logged.find("File name too long"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("regular file"), std::string::npos) << logged;
}

TEST_F(UserDefaultsTest, AFileThisUserMayNotReadIsKeptAndNotWrittenOver) {
  writeFile(domainFile(), xmlOf(dict({{"kept", S("value")}})));
  ASSERT_EQ(::chmod(domainFile().c_str(), 0), 0);
  // Root reads whatever the mode says, so the reading is done by a child
  // that gives up root first.
  ::chmod(dir_.path().c_str(), 0755);
  ::chmod(config_.c_str(), 0777);
  const std::string logFile = dir_ / "log.txt";
  writeFile(logFile, "");
  ::chmod(logFile.c_str(), 0666);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(3);
    StderrCapture log(logFile);
    NSUserDefaults defaults("net.example.Demo", config_);
    defaults.setObject(S("new"), "key");
    const bool wrote = defaults.synchronize();
    const std::string logged = log.text();
    ::_exit(!wrote && logged.find("Permission denied") != std::string::npos && logged.find("moved") == std::string::npos
                ? 0
                : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(logFile);
  ::chmod(domainFile().c_str(), 0600);
  EXPECT_NE(readFile(domainFile()).find("kept"), std::string::npos);
  for (const std::string& n : namesInConfig()) EXPECT_EQ(n.find("corrupt"), std::string::npos) << n;
}

TEST_F(UserDefaultsTest, AWriteKilledHalfWayLeavesAReadableFile) {
  int acks[2];
  ASSERT_EQ(::pipe(acks), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Large values, so that the kill is likely to land inside a write.
    ::close(acks[0]);
    NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
    for (int i = 0;; ++i) {
      const std::string mark = std::to_string(i);
      defaults->setObject(S((std::string(400000, 'x') + mark).c_str()), "blob");
      defaults->setInteger(i, "counter");
      if (!defaults->synchronize()) ::_exit(2);
      if (::write(acks[1], "!", 1) != 1) ::_exit(3);
    }
  }
  ::close(acks[1]);
  char buf[8];
  int got = 0;
  while (got < 6) {
    const ssize_t n = ::read(acks[0], buf, 1);
    ASSERT_EQ(n, 1) << "the writing child stopped early";
    ++got;
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(acks[0]);
  ASSERT_TRUE(WIFSIGNALED(status));

  Ref<NSString> error;
  Ref<NSObject> plist = NSPropertyListSerialization::propertyListFromData(NSData::dataWithContentsOfFile(domainFile()),
                                                                          NSPropertyListImmutable, nullptr, &error);
  auto* saved = lp::as<NSDictionary>(plist.get());
  ASSERT_TRUE(saved) << (error ? error->str() : "not a dictionary");
  const long counter = lp::integerValue(saved->objectForKey("counter"));
  EXPECT_GE(counter, 5);
  auto* blob = lp::as<NSString>(saved->objectForKey("blob"));
  ASSERT_TRUE(blob);
  EXPECT_TRUE(blob->hasSuffix(std::to_string(counter))) << "the two values come from one write";

  // The next start reads the file and clears the dead child's temporary.
  NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
  EXPECT_EQ(defaults->integerForKey("counter"), counter);
  for (const std::string& n : namesInConfig()) EXPECT_EQ(n.find(".tmp."), std::string::npos) << n;
}

TEST_F(UserDefaultsTest, ValuesThatAreNoPropertyListAreRefusedWithALogLine) {
  NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
  defaults->setObject(S("before"), "point");
  auto withValue = NSMutableArray::create();
  withValue->addObject(NSValue::valueWithPoint(NSMakePoint(1, 2)));
  StderrCapture log(dir_ / "log.txt");
  defaults->setObject(withValue, "point");
  const std::string logged = log.text();
  EXPECT_NE(logged.find("NSValue"), std::string::npos) << logged;
  EXPECT_EQ(defaults->stringForKey("point")->str(), "before");
  defaults->setObject(nullptr, "point");
  EXPECT_FALSE(defaults->objectForKey("point"));
}

// --- Bundles --------------------------------------------------------------------

TEST(NSBundleTest, LooksUpPathsAndInformationInABuiltBundle) {
  TempDir dir;
  const std::string app = makeBundle(dir);
  Ref<NSBundle> b = NSBundle::bundleWithPath(app + "/");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bundlePath()->str(), app);
  EXPECT_EQ(b->executablePath()->str(), app + "/Contents/Linux/Demo");
  EXPECT_EQ(b->resourcePath()->str(), app + "/Contents/Resources");
  EXPECT_EQ(b->builtInPlugInsPath()->str(), app + "/Contents/PlugIns");
  EXPECT_EQ(b->bundleIdentifier()->str(), "net.example.Demo");
  EXPECT_TRUE(b->objectForInfoDictionaryKey("helpURL")->isEqual(S("https://example.com/help")));

  Ref<NSString> stub = b->pathForResource(LP_STR(".stub"), LP_STR("qtz"));
  ASSERT_TRUE(stub);
  EXPECT_EQ(stub->str(), app + "/Contents/Resources/.stub.qtz");
  EXPECT_FALSE(b->pathForResource(".stub", "plist"));
  EXPECT_FALSE(b->pathForResource("missing", "qtz"));
  EXPECT_FALSE(b->pathForResource("", ""));
  {
    ScopedEnv lang("LANG", "en_US.UTF-8");
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv messages("LC_MESSAGES", nullptr);
    Ref<NSString> localized = b->pathForResource("Localizable", "strings");
    ASSERT_TRUE(localized) << "resources are found in the language's folder too";
    EXPECT_EQ(localized->str(), app + "/Contents/Resources/en.lproj/Localizable.strings");
  }
}

TEST(NSBundleTest, MissingOrBrokenPartsGiveEmptyAnswers) {
  TempDir dir;
  writeFile(dir / "NoInfo.app/Contents/Resources/thing.txt", "x");
  writeFile(dir / "BadInfo.app/Contents/Info.plist", "<plist><dict><key>a</key>");
  writeFile(dir / "Bare/thing.txt", "x");
  writeFile(dir / "file.txt", "x");

  for (const char* name : {"NoInfo.app", "BadInfo.app"}) {
    SCOPED_TRACE(name);
    Ref<NSBundle> b = NSBundle::bundleWithPath(dir / name);
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->infoDictionary());
    EXPECT_EQ(b->infoDictionary()->count(), 0u);
    EXPECT_FALSE(b->bundleIdentifier());
    EXPECT_FALSE(b->executablePath()) << "no executable file is in the bundle";
  }
  EXPECT_TRUE(NSBundle::bundleWithPath(dir / "NoInfo.app")->pathForResource("thing", "txt"));

  Ref<NSBundle> bare = NSBundle::bundleWithPath(dir / "Bare");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->resourcePath());
  EXPECT_FALSE(bare->pathForResource("thing", "txt"));
  EXPECT_FALSE(NSBundle::bundleWithPath(dir / "file.txt"));
  EXPECT_FALSE(NSBundle::bundleWithPath(dir / "missing"));
  EXPECT_FALSE(NSBundle::bundleWithPath(""));
}

TEST(NSBundleTest, MainBundleComesFromTheRunningExecutableOrTheTestHook) {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  const std::string exePath = exe;

  // This test program lies outside any bundle.
  NSBundle* main = NSBundle::mainBundle();
  EXPECT_EQ(main->executablePath()->str(), exePath);
  EXPECT_EQ(main->bundlePath()->str(), exePath.substr(0, exePath.rfind('/')));
  EXPECT_EQ(main->infoDictionary()->count(), 0u);
  EXPECT_FALSE(main->pathForResource(".stub", "qtz"));
  EXPECT_FALSE(main->resourcePath());

  TempDir dir;
  const std::string app = makeBundle(dir);
  NSBundle::setMainBundlePathForTesting(app);
  NSBundle* test = NSBundle::mainBundle();
  EXPECT_EQ(test->bundlePath()->str(), app);
  EXPECT_EQ(test->executablePath()->lastPathComponent()->str(), "Demo");
  EXPECT_TRUE(test->pathForResource(".stub", "qtz"));
  EXPECT_EQ(main->executablePath()->str(), exePath) << "a bundle handed out before stays valid";
  NSBundle::setMainBundlePathForTesting(nullptr);
  EXPECT_EQ(NSBundle::mainBundle()->executablePath()->str(), exePath);
}

TEST(NSBundleTest, LocalizedStringsFollowTheLanguageAndFallBack) {
  TempDir dir;
  const std::string app = makeBundle(dir);
  struct Case {
    const char* lcAll;
    const char* lang;
    const char* key;
    const char* value;
    const char* table;
    const char* expected;
  } cases[] = {
      {nullptr, "de_DE.UTF-8", "Quit %@", "", nullptr, "%@ beenden"},
      {nullptr, "de_DE.UTF-8", "Umlaut", "", nullptr,
       "\xC3\x9C"
       "ber"},
      {nullptr, "de_DE.UTF-8", "Only English", "", nullptr, "Only in English"},  // falls back to en
      {nullptr, "fr_FR.UTF-8", "Quit %@", "", nullptr, "Quit %@"},
      {"de_AT", "fr_FR.UTF-8", "Quit %@", "", nullptr, "%@ beenden"},  // LC_ALL wins
      {nullptr, "C", "Only English", nullptr, nullptr, "Only in English"},
      {nullptr, "de_DE", "Lumenplay: Failed to create QCRenderer...", "", nullptr,
       "Lumenplay: Failed to create QCRenderer..."},
      {nullptr, "de_DE", "No entry", "the default", nullptr, "the default"},
      {nullptr, "de_DE", "Quit %@", "", "Other", "Quit %@"},  // a table that is not there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + c.key);
    ScopedEnv all("LC_ALL", c.lcAll);
    ScopedEnv messages("LC_MESSAGES", nullptr);
    ScopedEnv lang("LANG", c.lang);
    Ref<NSBundle> b = NSBundle::bundleWithPath(app);  // tables are read once per bundle
    Ref<NSString> s =
        b->localizedStringForKey(S(c.key), c.value ? S(c.value).get() : nullptr, c.table ? S(c.table).get() : nullptr);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->str(), c.expected);
  }
}

TEST(StringsFileTest, ParsesTheTextFormAndRefusesBrokenText) {
  struct Good {
    const char* name;
    std::string text;
    const char* key;
    const char* value;
  } good[] = {
      {"escapes", "\"a\" = \"line\\nnext \\\"q\\\" \\\\ \\101\";", "a", "line\nnext \"q\" \\ A"},
      {"comments everywhere", "// one\n/* two */ \"k\" /* in */ = // three\n \"v\" ;", "k", "v"},
      {"unquoted", "name = value.1;", "name", "value.1"},
      {"key alone", "\"only\";", "only", "only"},
      {"no last semicolon", "\"a\" = \"b\"", "a", "b"},
      {"surrogate pair", "\"e\" = \"\\UD83C\\UDFA8\";", "e", "\xF0\x9F\x8E\xA8"},
      {"UTF-8 mark", "\xEF\xBB\xBF\"k\" = \"\xC3\xA9\";", "k", "\xC3\xA9"},
      {"UTF-16 little-endian", raw("\xFF\xFE\"\0k\0\"\0=\0\"\0\xE9\0\"\0;\0"), "k", "\xC3\xA9"},
  };
  for (const Good& g : good) {
    SCOPED_TRACE(g.name);
    Ref<NSString> error;
    Ref<NSDictionary> table = lp::parseStringsFile(NSData::dataWithBytes(g.text.data(), g.text.size()), &error);
    ASSERT_TRUE(table) << (error ? error->str() : "");
    ASSERT_TRUE(table->objectForKey(g.key));
    EXPECT_EQ(table->objectForKey(g.key)->descriptionString(), g.value);
  }
  struct Bad {
    const char* text;
    const char* line;
  } bad[] = {{"\"a\" = \"open", "line 1"},
             {"\"a\" = \"b\"\n\"c\" = \"d\";", "line 2"},
             {"\"a\" = \"b\";\n\n/* open", "line 3"},
             {"= \"b\";", "line 1"},
             {"\"a\" = ;", "line 1"}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    Ref<NSString> error;
    EXPECT_FALSE(lp::parseStringsFile(NSData::dataWithBytes(b.text, std::strlen(b.text)), &error));
    ASSERT_TRUE(error);
    EXPECT_NE(error->str().find(b.line), std::string::npos) << error->str();
  }
}

// --- Files ------------------------------------------------------------------------

TEST(NSFileManagerTest, EnumeratorIsSortedPreOrderAndDoesNotFollowLinks) {
  TempDir dir;
  writeFile(dir / "tree/b.txt", "");
  writeFile(dir / "tree/a/z.txt", "");
  writeFile(dir / "tree/a/y/x.txt", "");
  writeFile(dir / "tree/A", "");
  writeFile(dir / "tree/d.txt", "");
  writeFile(dir / "outside/secret.txt", "");
  ASSERT_EQ(::symlink("a", (dir / "tree/c").c_str()), 0);
  ASSERT_EQ(::symlink("../outside", (dir / "tree/o").c_str()), 0);

  auto walk = [&](const char* skip) {
    std::vector<std::string> seen;
    Ref<NSDirectoryEnumerator> e = NSFileManager::defaultManager()->enumeratorAtPath(dir / "tree/");
    while (Ref<NSString> p = e->nextObject()) {
      seen.push_back(p->str());
      if (skip && p->str() == skip) e->skipDescendants();
    }
    EXPECT_FALSE(e->nextObject()) << "an ended enumerator stays ended";
    return seen;
  };
  EXPECT_EQ(walk(nullptr),
            (std::vector<std::string>{"A", "a", "a/y", "a/y/x.txt", "a/z.txt", "b.txt", "c", "d.txt", "o"}));
  EXPECT_EQ(walk("a"), (std::vector<std::string>{"A", "a", "b.txt", "c", "d.txt", "o"}));
  EXPECT_FALSE(NSFileManager::defaultManager()->enumeratorAtPath(dir / "missing")->nextObject());
  EXPECT_FALSE(NSFileManager::defaultManager()->enumeratorAtPath(dir / "tree/b.txt")->nextObject());

  // Removing the tree removes the links, not what they name.
  ASSERT_TRUE(NSFileManager::defaultManager()->removeItemAtPath(dir / "tree"));
  EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(dir / "tree"));
  EXPECT_TRUE(NSFileManager::defaultManager()->fileExistsAtPath(dir / "outside/secret.txt"));
}

TEST(NSFileManagerTest, ExistenceFollowsLinksAndFoldersAreMadeWithParents) {
  TempDir dir;
  NSFileManager* fm = NSFileManager::defaultManager();
  writeFile(dir / "file", "x");
  ASSERT_TRUE(fm->createDirectoryAtPath(dir / "one/two/three"));
  EXPECT_TRUE(fm->createDirectoryAtPath(dir / "one/two/three")) << "an existing folder is success";
  ASSERT_EQ(::symlink("one", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
  struct Case {
    const char* name;
    bool exists;
    bool folder;
  } cases[] = {{"file", true, false},
               {"one/two/three", true, true},
               {"link", true, true},
               {"dangling", false, false},
               {"missing", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BOOL folder = !c.folder;
    EXPECT_EQ(fm->fileExistsAtPath(dir / c.name, &folder), c.exists);
    EXPECT_EQ(folder, c.folder);
  }
  Ref<NSString> error;
  EXPECT_FALSE(fm->createDirectoryAtPath(dir / "file/below", YES, &error));
  ASSERT_TRUE(error);
  EXPECT_NE(error->str().find("file"), std::string::npos);
  EXPECT_FALSE(fm->removeItemAtPath(dir / "missing", &error));
}

// --- URLs ---------------------------------------------------------------------------

TEST(NSURLTest, URLWithStringTakesOnlyCompleteUrls) {
  struct Good {
    const char* text;
    const char* scheme;
    const char* host;  // nullptr: no authority
    const char* path;
    bool file;
  } good[] = {
      {"https://example.com/help?x=1#top", "https", "example.com", "/help", false},
      {"http://user:pw@example.com:8080", "http", "example.com", "", false},
      {"HTTP://[::1]:80/a/", "HTTP", "[::1]", "/a", false},
      {"file:///tmp/a%20b", "file", "", "/tmp/a b", true},
      {"mailto:someone@example.com", "mailto", nullptr, "someone@example.com", false},
      {"x-app+v.1:thing", "x-app+v.1", nullptr, "thing", false},
  };
  for (const Good& g : good) {
    SCOPED_TRACE(g.text);
    Ref<NSURL> url = NSURL::URLWithString(g.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString()->str(), g.text);
    EXPECT_EQ(url->scheme()->str(), g.scheme);
    if (g.host) {
      ASSERT_TRUE(url->host());
      EXPECT_EQ(url->host()->str(), g.host);
    } else {
      EXPECT_FALSE(url->host());
    }
    EXPECT_EQ(url->path()->str(), g.path);
    EXPECT_EQ(url->isFileURL(), g.file);
  }
  Ref<NSURL> full = NSURL::URLWithString("https://example.com:8443/help?x=1#top");
  EXPECT_EQ(full->port(), 8443);
  EXPECT_EQ(full->query()->str(), "x=1");
  EXPECT_EQ(full->fragment()->str(), "top");

  for (const char* bad : {"",
                          "example.com/help",
                          "://x",
                          "1http://x",
                          "ht tp://x",
                          "http://exa mple.com",
                          "http://x/\t",
                          "http://x/\x7f",
                          "http://x/\xC3\xA9",
                          "http://x/<a>",
                          "http://x/{a}",
                          "http://x/a\\b",
                          "http://x/%zz",
                          "http://x/%4",
                          "http://x/a#b#c",
                          "http://x:port/",
                          "http://x:99999/",
                          "http://x/[a]",
                          "http://[::1/",
                          "https:/help page"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(NSURL::URLWithString(bad));
  }
  EXPECT_FALSE(NSURL::URLWithString(static_cast<const NSString*>(nullptr)));
}

TEST(NSURLTest, FileUrlsAreAbsoluteAndEscaped) {
  TempDir dir;
  ::mkdir((dir / "folder").c_str(), 0755);
  Ref<NSURL> spaced = NSURL::fileURLWithPath("/tmp/a b/\xC3\xA9.qtz");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->absoluteString()->str(), "file:///tmp/a%20b/%C3%A9.qtz");
  EXPECT_EQ(spaced->path()->str(), "/tmp/a b/\xC3\xA9.qtz");
  EXPECT_TRUE(spaced->isFileURL());
  EXPECT_TRUE(spaced->isEqual(NSURL::URLWithString(spaced->absoluteString())));

  EXPECT_EQ(NSURL::fileURLWithPath(dir / "folder")->absoluteString()->str(), "file://" + dir.path() + "/folder/");
  const std::string cwd = NSFileManager::defaultManager()->currentDirectoryPath()->str();
  EXPECT_EQ(NSURL::fileURLWithPath("rel.qtz")->path()->str(), cwd + "/rel.qtz");
  EXPECT_FALSE(NSURL::fileURLWithPath(""));
}

// --- NSLog ----------------------------------------------------------------------------

TEST(NSLogTest, FormatsObjectsAndPrintfConversions) {
  struct Case {
    std::string got;
    const char* expected;
  } cases[] = {
      {lp::formatString("%@ and %@", S("text").get(), static_cast<NSObject*>(nullptr)), "text and (null)"},
      {lp::formatString("[%-6@][%6@]", S("ab").get(), NSNumber::numberWithInt(42).get()), "[ab    ][    42]"},
      {lp::formatString("%d %5.2f%% %s %c", -3, 3.14159, "str", 'x'), "-3  3.14% str x"},
      {lp::formatString("%*d|%-*d|", 4, 7, 3, 8), "   7|8  |"},
      {lp::formatString("%lld %zu %lu %x", -9000000000LL, std::size_t(5), 6ul, 255u), "-9000000000 5 6 ff"},
      {lp::formatString("%s", static_cast<const char*>(nullptr)), "(null)"},
      {lp::formatString("keep %y and %"), "keep %y and %"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
  int untouched = 5;
  EXPECT_EQ(lp::formatString("ab%n", &untouched), "ab");
  EXPECT_EQ(untouched, 5);
}

TEST(NSLogTest, WritesOneWholeLineInThePlatformFormFromEveryThread) {
  TempDir dir;
  StderrCapture capture(dir / "log.txt");
  NSLog("Lumenplay: %@ %d", S("Failed to create OpenGL Context...").get(), 1);
  NSLog(S("retrying with alternative colorspace.").get());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) NSLog("thread %d line %d %s", t, i, std::string(300, 'w').c_str());
    });
  }
  for (std::thread& t : threads) t.join();
  const std::string text = capture.text();

  const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [^\[ ]+\[\d+:\d+\] (.*))");
  std::istringstream in(text);
  std::string l;
  std::vector<std::string> messages;
  while (std::getline(in, l)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    messages.push_back(m[1]);
  }
  ASSERT_EQ(messages.size(), 402u);
  EXPECT_EQ(messages[0], "Lumenplay: Failed to create OpenGL Context... 1");
  EXPECT_EQ(messages[1], "retrying with alternative colorspace.");
  EXPECT_NE(text.find("[" + std::to_string(::getpid()) + ":"), std::string::npos);
  const std::regex threaded("thread [0-7] line [0-9]+ w{300}");
  for (std::size_t i = 2; i < messages.size(); ++i) EXPECT_TRUE(std::regex_match(messages[i], threaded)) << messages[i];
}

}  // namespace

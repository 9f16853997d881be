#include "platform/foundation/ns_user_defaults.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_date.h"
#include "platform/foundation/ns_log.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSUserDefaults, NSObject)

namespace {

constexpr std::uint64_t kMaxFileBytes = 64u << 20;
constexpr const char* kGlobalDomainFile = ".GlobalPreferences.plist";

// An immutable deep copy of a property-list value, or nil (with the reason)
// when it holds something a property list cannot.
Ref<NSObject> copyPropertyList(const NSObject* value, std::size_t depth, std::string& why) {
  if (depth > NSPropertyListSerialization::kMaxDepth) {
    why = "it nests too deep (or contains itself)";
    return nullptr;
  }
  if (auto* d = lp::as<NSDictionary>(value)) {
    auto copy = NSMutableDictionary::create();
    for (const auto& e : *d) {
      if (!lp::as<NSString>(e.key.get())) {
        why = "a dictionary key is not a string";
        return nullptr;
      }
      Ref<NSObject> v = copyPropertyList(e.value.get(), depth + 1, why);
      if (!v) return nullptr;
      copy->setObject(v, e.key.get());
    }
    return copy->copy();
  }
  if (auto* a = lp::as<NSArray>(value)) {
    std::vector<Ref<NSObject>> items;
    items.reserve(a->count());
    for (const auto& item : *a) {
      Ref<NSObject> v = copyPropertyList(item.get(), depth + 1, why);
      if (!v) return nullptr;
      items.push_back(std::move(v));
    }
    return NSArray::arrayWithVector(std::move(items));
  }
  // Leaves are immutable here: they are shared, not copied.
  if (lp::as<NSString>(value) || lp::as<NSNumber>(value) || lp::as<NSData>(value) || lp::as<NSDate>(value)) {
    return const_cast<NSObject*>(value);
  }
  why = std::string("a ") + class_getName(value->getClass()) + " is not a property-list value";
  return nullptr;
}

// Equal and of the same kinds throughout: 1 and true are equal numbers but
// not the same preference.
bool identical(const NSObject* a, const NSObject* b) {
  if (a == b) return true;
  if (!a || !b || a->getClass() != b->getClass()) return false;
  if (auto* na = lp::as<NSNumber>(a)) return na->kind() == lp::as<NSNumber>(b)->kind() && na->isEqual(b);
  if (auto* da = lp::as<NSDictionary>(a)) {
    auto* db = lp::as<NSDictionary>(b);
    if (da->count() != db->count()) return false;
    for (const auto& e : *da) {
      if (!identical(e.value.get(), db->objectForKey(e.key.get()))) return false;
    }
    return true;
  }
  if (auto* aa = lp::as<NSArray>(a)) {
    auto* ab = lp::as<NSArray>(b);
    if (aa->count() != ab->count()) return false;
    for (NSUInteger i = 0; i < aa->count(); ++i) {
      if (!identical(aa->objectAtIndex(i), ab->objectAtIndex(i))) return false;
    }
    return true;
  }
  return a->isEqual(b);
}

std::string sanitizedName(std::string name) {
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "unnamed";
  return name;
}

std::string domainPath(const std::string& folder, const std::string& name) {
  return folder.empty() ? std::string() : folder + "/" + sanitizedName(name) + ".plist";
}

// mkdir -p with the mode the XDG folders are made with.
bool makeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = slash == std::string::npos ? folder : folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeFully(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

std::string temporaryPrefix(const std::string& path) { return path + ".tmp."; }

// Writes through a temporary file in the same folder: flushed to the disk,
// renamed over the old file, and the folder flushed so the rename lasts.
// A preferences file that is a link (into a folder of dotfiles, say) is
// written where the link points, so that the link stays.
bool writeAtomically(const std::string& linkOrPath, const NSData* data, std::string& why) {
  std::string path = linkOrPath;
  struct stat st {};
  if (::lstat(linkOrPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* target = ::realpath(linkOrPath.c_str(), nullptr)) {
      path = target;
      std::free(target);
    }
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  if (!makeFolders(folder)) {
    why = "cannot create " + folder + ": " + std::strerror(errno);
    return false;
  }
  const std::string temp = temporaryPrefix(path) + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = "cannot create " + temp + ": " + std::strerror(errno);
    return false;
  }
  bool ok = writeFully(fd, data->bytes(), data->length()) && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    why = "cannot write " + path + ": " + std::strerror(err);
    return false;
  }
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// Temporary files that a killed process of this program left behind.
void removeStaleTemporaries(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = path.substr(0, slash);
  const std::string prefix = temporaryPrefix(path).substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ::unlink((folder + "/" + name).c_str());
  }
  ::closedir(dir);
}

std::string corruptName(const std::string& path) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string base = path + ".corrupt-" + stamp;
  std::string candidate = base;
  struct stat st {};
  for (int n = 2; ::lstat(candidate.c_str(), &st) == 0; ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

// The shared instance. Every one ever made lives to the end of the process,
// since callers hold plain pointers to it; none is destroyed at exit, where
// its writer is stopped and its last changes written instead.
std::atomic<NSUserDefaults*> g_shared{nullptr};
// Guards making and replacing the shared instance, and g_retired.
std::mutex g_sharedLock;
// Instances replaced by the test hook; never freed, on purpose.
std::vector<NSUserDefaults*>* g_retired = new std::vector<NSUserDefaults*>();

void flushAtExit() { NSUserDefaults::resetStandardUserDefaults(); }

}  // namespace

// --- The shared instance ---------------------------------------------------------

NSUserDefaults* NSUserDefaults::standardUserDefaults() {
  if (NSUserDefaults* d = g_shared.load(std::memory_order_acquire)) return d;
  std::lock_guard<std::mutex> lock(g_sharedLock);
  if (NSUserDefaults* d = g_shared.load(std::memory_order_acquire)) return d;
  static const bool registered = std::atexit(flushAtExit) == 0;
  (void)registered;
  NSUserDefaults* d = new NSUserDefaults(applicationDomainName(), configurationFolder());
  g_shared.store(d, std::memory_order_release);
  return d;
}

void NSUserDefaults::resetStandardUserDefaults() {
  std::lock_guard<std::mutex> lock(g_sharedLock);
  NSUserDefaults* d = g_shared.exchange(nullptr, std::memory_order_acq_rel);
  if (!d) return;
  d->stopWriter();
  g_retired->push_back(d);
}

void NSUserDefaults::synchronizeStandardUserDefaultsIfLoaded() {
  if (NSUserDefaults* d = g_shared.load(std::memory_order_acquire)) d->synchronize();
}

std::string NSUserDefaults::applicationDomainName() {
  NSBundle* main = NSBundle::mainBundle();
  if (NSString* id = main->bundleIdentifier(); id && id->length() > 0) return id->str();
  if (NSString* exe = main->executablePath(); exe && exe->length() > 0) return exe->lastPathComponent()->str();
  return program_invocation_short_name;
}

std::string NSUserDefaults::configurationFolder() {
  // A relative XDG_CONFIG_HOME is to be ignored, as the XDG rules say.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  std::string home;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    home = h;
  } else {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && pw.pw_dir &&
        pw.pw_dir[0] == '/') {
      home = pw.pw_dir;
    }
  }
  if (home.empty()) return {};
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return (home == "/" ? "" : home) + "/.config";
}

// --- An instance ---------------------------------------------------------------

NSUserDefaults::NSUserDefaults(std::string name, std::string folder, double writeDelaySeconds,
                               double longestWaitSeconds)
    : path_(domainPath(folder, name)),
      globalPath_(folder.empty() ? std::string() : folder + "/" + kGlobalDomainFile),
      writeDelay_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(writeDelaySeconds))),
      longestWait_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(longestWaitSeconds))),
      registration_(NSMutableDictionary::create()),
      global_(NSDictionary::dictionary()),
      app_(NSMutableDictionary::create()) {
  if (path_.empty()) {
    persistent_ = false;
    return;
  }
  load();
}

NSUserDefaults::~NSUserDefaults() { stopWriter(); }

void NSUserDefaults::load() {
  removeStaleTemporaries(path_);
  if (Ref<NSData> data = NSData::dataWithContentsOfFile(globalPath_, kMaxFileBytes)) {
    // Not ours: a global domain that does not read is left alone.
    Ref<NSObject> plist =
        NSPropertyListSerialization::propertyListFromData(data, NSPropertyListImmutable, nullptr, nullptr);
    if (auto* d = lp::as<NSDictionary>(plist.get())) global_ = d;
  }

  struct stat st {};
  if (::lstat(path_.c_str(), &st) != 0 && errno == ENOENT) return;  // a first run
  std::string why;
  if (Ref<NSData> data = NSData::dataWithContentsOfFile(path_, kMaxFileBytes, &why)) {
    Ref<NSString> error;
    Ref<NSObject> plist =
        NSPropertyListSerialization::propertyListFromData(data, NSPropertyListImmutable, nullptr, &error);
    if (auto* d = lp::as<NSDictionary>(plist.get())) {
      for (const auto& e : *d) {
        if (lp::as<NSString>(e.key.get())) app_->setObject(e.value.get(), e.key.get());
      }
      return;
    }
    why = plist ? "its top level is not a dictionary" : (error ? error->str() : "it is not a property list");
  } else if (::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
             static_cast<std::uint64_t>(st.st_size) <= kMaxFileBytes) {
    // A sound file this process may not read (its permissions, a failing
    // disk) is the user's to mend: kept, and not written over.
    persistent_ = false;
    NSLog("NSUserDefaults: %s cannot be read (%s); changes will not be saved", path_.c_str(), why.c_str());
    return;
  }
  const std::string aside = corruptName(path_);
  if (::rename(path_.c_str(), aside.c_str()) == 0) {
    NSLog("NSUserDefaults: %s could not be read (%s); moved it to %s and started empty", path_.c_str(), why.c_str(),
          aside.c_str());
  } else {
    persistent_ = false;
    NSLog("NSUserDefaults: %s could not be read (%s) nor moved aside (%s); changes will not be saved", path_.c_str(),
          why.c_str(), std::strerror(errno));
  }
}

template <class Key>
Ref<NSObject> NSUserDefaults::lookUp(Key key) const {
  std::lock_guard<std::mutex> lock(lock_);
  const NSDictionary* const searchList[] = {app_.get(), global_.get(), registration_.get()};
  for (const NSDictionary* domain : searchList) {
    if (NSObject* v = domain->objectForKey(key)) return v;
  }
  return nullptr;
}

Ref<NSObject> NSUserDefaults::objectForKey(const NSString* key) const { return key ? lookUp(key) : nullptr; }

Ref<NSObject> NSUserDefaults::objectForKey(std::string_view key) const { return lookUp(key); }

Ref<NSString> NSUserDefaults::stringForKey(std::string_view key) const {
  Ref<NSObject> v = objectForKey(key);
  if (auto* s = lp::as<NSString>(v.get())) return s;
  if (auto* n = lp::as<NSNumber>(v.get())) return NSString::create(n->descriptionString());
  return nullptr;
}

Ref<NSArray> NSUserDefaults::arrayForKey(std::string_view key) const {
  Ref<NSObject> v = objectForKey(key);
  return lp::as<NSArray>(v.get());
}

Ref<NSDictionary> NSUserDefaults::dictionaryForKey(std::string_view key) const {
  Ref<NSObject> v = objectForKey(key);
  return lp::as<NSDictionary>(v.get());
}

Ref<NSData> NSUserDefaults::dataForKey(std::string_view key) const {
  Ref<NSObject> v = objectForKey(key);
  return lp::as<NSData>(v.get());
}

BOOL NSUserDefaults::boolForKey(std::string_view key) const { return lp::boolValue(objectForKey(key)); }
NSInteger NSUserDefaults::integerForKey(std::string_view key) const { return lp::integerValue(objectForKey(key)); }
float NSUserDefaults::floatForKey(std::string_view key) const { return lp::floatValue(objectForKey(key)); }
double NSUserDefaults::doubleForKey(std::string_view key) const { return lp::doubleValue(objectForKey(key)); }

void NSUserDefaults::setObject(const NSObject* value, const NSString* key) {
  if (!key) {
    NSLog("NSUserDefaults: a value cannot be stored under a nil key");
    return;
  }
  if (!value) {
    setValue(key, nullptr);
    return;
  }
  std::string why;
  Ref<NSObject> copy = copyPropertyList(value, 1, why);
  if (!copy) {
    NSLog("NSUserDefaults: not storing the value for \"%s\": %s", key->UTF8String(), why.c_str());
    return;
  }
  setValue(key, std::move(copy));
}

void NSUserDefaults::setObject(const NSObject* value, std::string_view key) {
  setObject(value, NSString::create(key).get());
}

void NSUserDefaults::setBool(BOOL value, std::string_view key) { setObject(NSNumber::numberWithBool(value), key); }
void NSUserDefaults::setInteger(NSInteger value, std::string_view key) {
  setObject(NSNumber::numberWithInteger(value), key);
}
void NSUserDefaults::setFloat(float value, std::string_view key) { setObject(NSNumber::numberWithFloat(value), key); }
void NSUserDefaults::setDouble(double value, std::string_view key) {
  setObject(NSNumber::numberWithDouble(value), key);
}

void NSUserDefaults::removeObjectForKey(const NSString* key) {
  if (key) setValue(key, nullptr);
}

void NSUserDefaults::removeObjectForKey(std::string_view key) { setValue(NSString::create(key).get(), nullptr); }

void NSUserDefaults::setValue(const NSString* key, Ref<NSObject> copy) {
  // The key is copied too: a string key is immutable, so this is its own
  // reference.
  std::lock_guard<std::mutex> lock(lock_);
  if (copy) {
    // The same value again (a composition may send its preferences with
    // every frame) changes nothing and writes nothing.
    if (identical(app_->objectForKey(key), copy.get())) return;
    app_->setObject(copy, const_cast<NSString*>(key));
  } else {
    if (!app_->objectForKey(key)) return;
    app_->removeObjectForKey(key);
  }
  changed();
}

void NSUserDefaults::changed() {
  ++generation_;
  lastChange_ = std::chrono::steady_clock::now();
  if (!unwritten_) {
    unwritten_ = true;
    firstUnwritten_ = lastChange_;
  }
  if (!persistent_ || stopping_) return;
  if (!writer_.joinable()) writer_ = std::thread([this] { writerLoop(); });
  wake_.notify_all();
}

void NSUserDefaults::registerDefaults(const NSDictionary* defaults) {
  if (!defaults) return;
  for (const auto& e : *defaults) {
    auto* key = lp::as<NSString>(e.key.get());
    std::string why;
    Ref<NSObject> copy = key ? copyPropertyList(e.value.get(), 1, why) : nullptr;
    if (!copy) {
      NSLog("NSUserDefaults: not registering a default for \"%s\": %s", key ? key->UTF8String() : "(not a string)",
            key ? why.c_str() : "the key is not a string");
      continue;
    }
    std::lock_guard<std::mutex> lock(lock_);
    registration_->setObject(copy, key);
  }
}

Ref<NSDictionary> NSUserDefaults::dictionaryRepresentation() const {
  std::lock_guard<std::mutex> lock(lock_);
  auto merged = NSMutableDictionary::dictionaryWithDictionary(registration_);
  merged->addEntriesFromDictionary(global_);
  merged->addEntriesFromDictionary(app_);
  return merged->copy();
}

Ref<NSDictionary> NSUserDefaults::persistentDomain() const {
  std::lock_guard<std::mutex> lock(lock_);
  return app_->copy();
}

BOOL NSUserDefaults::synchronize() { return writeNow() ? YES : NO; }

bool NSUserDefaults::writeNow() {
  std::lock_guard<std::mutex> writing(writeLock_);
  Ref<NSDictionary> snapshot;
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (generation_ == written_) return true;
    if (!persistent_) return false;
    // The values are immutable copies, so a shallow snapshot is enough.
    snapshot = app_->copy();
    generation = generation_;
    unwritten_ = false;
    lastWrite_ = std::chrono::steady_clock::now();
  }
  Ref<NSString> error;
  Ref<NSData> data = NSPropertyListSerialization::dataFromPropertyList(snapshot, NSPropertyListXMLFormat_v1_0, &error);
  std::string why = error ? error->str() : std::string();
  const bool ok = data && writeAtomically(path_, data, why);
  std::lock_guard<std::mutex> lock(lock_);
  if (ok) {
    if (generation > written_) written_ = generation;
    return true;
  }
  if (failed_ != generation) {
    // Said once for each state that fails; the next change tries again.
    NSLog("NSUserDefaults: could not save the preferences: %s", why.c_str());
  }
  failed_ = generation;
  return false;
}

void NSUserDefaults::writerLoop() {
  std::unique_lock<std::mutex> lock(lock_);
  while (!stopping_) {
    if (generation_ == written_ || generation_ == failed_) {
      wake_.wait(lock);
      continue;
    }
    // Quiet for the delay, or waiting too long already; and the delay
    // since the last write in either case.
    const auto due =
        std::max(std::min(lastChange_ + writeDelay_, firstUnwritten_ + longestWait_), lastWrite_ + writeDelay_);
    if (std::chrono::steady_clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    lock.unlock();
    writeNow();
    lock.lock();
  }
}

void NSUserDefaults::stopWriter() {
  std::thread writer;
  {
    std::lock_guard<std::mutex> lock(lock_);
    stopping_ = true;
    writer = std::move(writer_);
    wake_.notify_all();
  }
  if (writer.joinable()) writer.join();
  writeNow();  // what the writer had not written yet
}

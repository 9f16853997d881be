#include "launch/framework_patches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fake_framework.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_number.h"

namespace fs = std::filesystem;

namespace {

// The patches replace methods of the process's classes for good, as the
// player does; they are installed once for the whole test program.
class FrameworkPatches : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registerFakeFramework();
    ASSERT_TRUE(lp::launch::installIteratorExecutionPatch());
    lp::launch::installBuiltInPlugInScan();
    lp::launch::installPlugInPathFilter();
  }
};

Ref<QCIterator> iteratorWithCount(NSUInteger n) {
  auto it = makeRef<QCIterator>();
  auto port = makeRef<FakeCountPort>();
  port->value = n;
  it->inputCount = port.detach();     // the iterator takes the reference
  it->_executionFlags = 0x01000000u;  // a bit of the same byte that must survive
  return it;
}

TEST_F(FrameworkPatches, IteratorRunsEveryPassAndSetsTheFlag) {
  struct Case {
    NSUInteger count;
    int failOnPass;
    BOOL answer;
    std::vector<std::uint32_t> indices;
    std::uint32_t finalIndex;
  } cases[] = {
      {0, -1, YES, {}, 0},
      {3, -1, YES, {0, 1, 2}, 3},
      {3, 1, NO, {0, 1}, 1},
      {1, 0, NO, {0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " failing pass " << c.failOnPass);
    auto it = iteratorWithCount(c.count);
    it->failOnPass = c.failOnPass;
    it->_currentIndex = 77;
    EXPECT_EQ(it->execute(nullptr, 2.5, nullptr), c.answer);
    EXPECT_EQ(it->seenIndices, c.indices);
    EXPECT_EQ(it->_currentIndex, c.finalIndex);
    EXPECT_EQ(it->_executionFlags, 0x21000000u);
    EXPECT_EQ(it->originalRuns, 0);
    for (double t : it->seenTimes) EXPECT_EQ(t, 2.5);
  }
}

TEST_F(FrameworkPatches, IteratorFollowsAPassThatMovesTheIndex) {
  auto it = iteratorWithCount(6);
  it->jumpOnPass = 0;
  it->jumpTo = 3;
  EXPECT_TRUE(it->execute(nullptr, 0, nullptr));
  EXPECT_EQ(it->seenIndices, (std::vector<std::uint32_t>{0, 4, 5}));
  EXPECT_EQ(it->_currentIndex, 6u);
}

// A bundle with an Info.plist whose "GFPlugIn" is given, or no Info.plist.
void makePlugIn(const fs::path& path, int gfPlugIn /* -1: no Info.plist */) {
  fs::create_directories(path / "Contents");
  if (gfPlugIn < 0) return;
  std::ofstream(path / "Contents" / "Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>GFPlugIn</key>"
      << (gfPlugIn ? "<true/>" : "<false/>") << "</dict></plist>\n";
}

class PlugInPolicy : public FrameworkPatches {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("lp-launch-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    app_ = root_ / "Player.app";
    plugins_ = app_ / "Contents" / "PlugIns";
    fs::create_directories(app_ / "Contents" / "Linux");
    fs::create_directories(plugins_);
    std::ofstream(app_ / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>test.launch</string></dict></plist>";
    NSBundle::setMainBundlePathForTesting(app_.c_str());
    system_ = root_ / "System" / "Library";
    fs::create_directories(system_);
    lp::launch::setSystemLibraryPrefixForTesting((system_.string() + "/").c_str());
    QCPlugIn::loaded().clear();
  }
  void TearDown() override {
    NSBundle::setMainBundlePathForTesting(nullptr);
    lp::launch::setSystemLibraryPrefixForTesting(nullptr);
    fs::remove_all(root_);
  }
  BOOL filter(const fs::path& p, BOOL keptAnswer = YES) {
    auto manager = makeRef<GFNodeManager>();
    manager->answer = keptAnswer;
    BOOL r = lp::rt::msgSend<BOOL>(manager.get(), LP_SEL("loadPlugInAtPath:"), NSString::create(p.string()).get());
    lastLoaded_ = manager->loaded;
    return r;
  }
  fs::path root_, app_, plugins_, system_;
  std::vector<std::string> lastLoaded_;
};

TEST_F(PlugInPolicy, ScanLoadsOnlyDirectChildrenEndingInPluginThatAreNoPatchPlugIns) {
  makePlugIn(plugins_ / "A.plugin", -1);
  makePlugIn(plugins_ / "B.plugin", 1);
  makePlugIn(plugins_ / "Sub" / "C.plugin", 0);
  makePlugIn(plugins_ / "D.bundle", 0);
  std::ofstream(plugins_ / "Eplugin") << "not a bundle";
  lp::rt::msgSend<void>(objc_getClass("QCPlugIn"), LP_SEL("loadAndRegisterAllPlugIns"));
  std::vector<std::string> expected = {(plugins_ / "A.plugin").string(), (plugins_ / "Eplugin").string()};
  EXPECT_EQ(QCPlugIn::loaded(), expected);
  EXPECT_EQ(QCPlugIn::originalScans(), 0);
}

TEST_F(PlugInPolicy, FilterAdmitsOnlyTheBundleFolderAndTheTwoSystemPlugIns) {
  const fs::path extra = system_ / "Frameworks" / "QuartzComposer.framework" / "Resources" / "ExtraPatches.plugin";
  const fs::path backdrops = system_ / "Graphics" / "Quartz Composer Patches" / "Backdrops.plugin";
  const fs::path otherSystem = system_ / "Frameworks" / "Other.plugin";
  const fs::path userFolder = root_ / "Library" / "Graphics" / "Quartz Composer Patches" / "X.plugin";
  makePlugIn(extra, 1);
  makePlugIn(backdrops, 1);
  makePlugIn(otherSystem, 1);
  makePlugIn(userFolder, 1);
  makePlugIn(plugins_ / "Patch.plugin", 1);
  makePlugIn(plugins_ / "Plain.plugin", 0);
  makePlugIn(root_ / "elsewhere" / "Evil.plugin", 1);
  fs::create_directories(root_ / "Player.app" / "Contents" / "PlugIns-evil");
  makePlugIn(root_ / "Player.app" / "Contents" / "PlugIns-evil" / "Evil.plugin", 1);
  fs::create_directory_symlink(root_ / "elsewhere", plugins_ / "link");

  struct Case {
    fs::path path;
    BOOL admitted;
  } cases[] = {
      {extra, YES},
      {backdrops, YES},
      {plugins_ / "Patch.plugin", YES},
      {plugins_ / "Plain.plugin", NO},  // no "GFPlugIn": the scan loads it instead
      {otherSystem, NO},
      {userFolder, NO},
      {plugins_ / ".." / ".." / ".." / "elsewhere" / "Evil.plugin", NO},
      {plugins_ / "link" / "Evil.plugin", NO},
      {root_ / "Player.app" / "Contents" / "PlugIns-evil" / "Evil.plugin", NO},
      {system_ / ".." / ".." / "elsewhere" / "QuartzComposer.framework" / "Resources" / "ExtraPatches.plugin", NO},
      {fs::path("PlugIns/Patch.plugin"), NO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(filter(c.path), c.admitted);
    EXPECT_EQ(lastLoaded_.size(), c.admitted ? 1u : 0u);
  }
  // An admitted path gets the kept implementation's own answer.
  EXPECT_FALSE(filter(plugins_ / "Patch.plugin", NO));
  EXPECT_EQ(lastLoaded_.size(), 1u);

  // The kept implementation is called with the normalised path.
  filter(plugins_ / "." / "Patch.plugin");
  ASSERT_EQ(lastLoaded_.size(), 1u);
  EXPECT_EQ(lastLoaded_[0], (fs::canonical(plugins_) / "Patch.plugin").string());
}

}  // namespace

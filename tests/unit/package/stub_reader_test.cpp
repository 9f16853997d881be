#include "package/stub_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "package/menu_titles.h"
#include "package/stub_keystream.h"
#include "platform/appkit/menus/ns_menu_item.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_exception.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/value_conversions.h"

namespace fs = std::filesystem;

namespace {

// What the stand-in builder saw, and what it answers.
std::vector<std::uint8_t> builtFrom;
bool builderRaises = false;

id recordingBuilder(id, SEL, id object) {
  auto* data = static_cast<NSData*>(object);
  builtFrom = data->vector();
  if (builderRaises) NSException::raise("QCCompositionException", "malformed patch");
  return data->length() ? LP_STR("a composition") : nullptr;
}

class StubReading : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("lp-stub-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    builtFrom.clear();
    builderRaises = false;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::uint8_t> composition() {
    auto d = NSMutableDictionary::create();
    d->setObject(NSString::create("Aurora"), "name");
    d->setObject(kCFBooleanTrue, "net.morvane.lw.borderless");
    d->setObject(NSArray::arrayWithObjects({NSString::create("net.morvane.LumenweaveApplication")}), "protocols");
    return NSPropertyListSerialization::dataFromPropertyList(d, NSPropertyListXMLFormat_v1_0, nullptr)->vector();
  }
  Ref<NSString> write(std::vector<std::uint8_t> bytes) {
    const fs::path p = dir_ / ".stub.qtz";
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return NSString::create(p.string());
  }
  static std::vector<std::uint8_t> scrambled(std::vector<std::uint8_t> bytes) {
    applyStubKeystream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
  }
  fs::path dir_;
};

TEST_F(StubReading, UnscramblesOnceForTheBuilderAndTheOptions) {
  const auto plain = composition();
  lp::stub::StubContents c = lp::stub::readStub(write(scrambled(plain)), &recordingBuilder, NSObject::classObject());
  EXPECT_EQ(builtFrom, plain);
  EXPECT_TRUE(c.composition);
  ASSERT_TRUE(c.options);
  EXPECT_EQ(static_cast<NSString*>(c.options->objectForKey("name"))->str(), "Aurora");
  EXPECT_TRUE(lp::boolValue(c.options->objectForKey("net.morvane.lw.borderless")));
}

TEST_F(StubReading, DamagedOrMissingStubsGiveNoOptionsAndNoCrash) {
  const auto plain = composition();
  auto cut = scrambled(plain);
  cut.resize(cut.size() - 1);
  auto extended = scrambled(plain);
  extended.push_back(0);
  std::vector<std::uint8_t> noise(4096);
  std::mt19937 rng(7);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {{"empty", {}}, {"cut short", cut}, {"extended", extended}, {"random", noise}, {"unscrambled", plain}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lp::stub::StubContents got = lp::stub::readStub(write(c.bytes), &recordingBuilder, NSObject::classObject());
    EXPECT_FALSE(got.options);
    EXPECT_EQ(builtFrom.size(), c.bytes.size());
  }
  // A file that cannot be read builds nothing and says why; a FIFO is not
  // opened (that would wait for a writer).
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const struct {
    const char* name;
    const char* reason;
  } unreadable[] = {{"nothing", "No such file or directory"}, {"fifo", "it is a FIFO, not a regular file"}};
  for (const auto& u : unreadable) {
    SCOPED_TRACE(u.name);
    builtFrom.clear();
    lp::stub::StubContents got =
        lp::stub::readStub(NSString::create((dir_ / u.name).string()), &recordingBuilder, NSObject::classObject());
    EXPECT_FALSE(got.options);
    EXPECT_FALSE(got.composition);
    EXPECT_TRUE(builtFrom.empty());
    EXPECT_EQ(got.unreadable, u.reason);
  }
}

TEST_F(StubReading, WhatTheBuilderRaisesReachesTheCaller) {
  builderRaises = true;
  EXPECT_THROW(lp::stub::readStub(write(scrambled(composition())), &recordingBuilder, NSObject::classObject()),
               lp::Exception);
}

TEST_F(StubReading, StubPathIsTheHiddenResourceOfTheMainBundle) {
  const fs::path app = dir_ / "Player.app";
  fs::create_directories(app / "Contents" / "Resources");
  fs::create_directories(app / "Contents" / "Linux");
  NSBundle::setMainBundlePathForTesting(app.c_str());
  EXPECT_FALSE(lp::stub::stubPath());
  std::ofstream(app / "Contents" / "Resources" / ".stub.qtz") << "x";
  Ref<NSString> path = lp::stub::stubPath();
  NSBundle::setMainBundlePathForTesting(nullptr);
  ASSERT_TRUE(path);
  EXPECT_EQ(fs::path(path->str()), app / "Contents" / "Resources" / ".stub.qtz");
}

TEST(MenuTitles, PlaceholdersBelowTheMenuBarTakeTheDisplayName) {
  auto mainMenu = NSMenu::create(NSString::create(""));
  auto appItem = NSMenuItem::create(NSString::create("%@"), nullptr, NSString::create(""));
  auto appMenu = NSMenu::create(NSString::create("%@"));
  const char* titles[] = {"About %@", "%@ and %@", "", "Quit %@", "Plain"};
  for (const char* t : titles) appMenu->addItem(NSMenuItem::create(NSString::create(t), nullptr, NSString::create("")));
  appMenu->addItem(NSMenuItem::separatorItem());
  auto deeper = NSMenu::create(NSString::create("Deeper"));
  deeper->addItem(NSMenuItem::create(NSString::create("Deep %@"), nullptr, NSString::create("")));
  appMenu->itemAtIndex(4)->setSubmenu(deeper);
  appItem->setSubmenu(appMenu);
  mainMenu->addItem(appItem);
  mainMenu->addItem(NSMenuItem::create(NSString::create("No submenu %@"), nullptr, NSString::create("")));

  lp::stub::replaceNamePlaceholders(mainMenu, NSString::create("Aurora"));

  const char* expected[] = {"About Aurora", "Aurora and Aurora", "", "Quit Aurora", "Plain"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(appMenu->itemAtIndex(i)->title()->str(), expected[i]);
  EXPECT_EQ(appItem->title()->str(), "%@");
  EXPECT_EQ(deeper->itemAtIndex(0)->title()->str(), "Deep %@");
  EXPECT_EQ(mainMenu->itemAtIndex(1)->title()->str(), "No submenu %@");
}

}  // namespace

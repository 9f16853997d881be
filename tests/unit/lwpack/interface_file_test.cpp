// The default interface file, read back by the player's own loader: the
// controller it names, the two menus with their actions and keys, and the
// trimming the player does by position.
#include <gtest/gtest.h>

#include "package/menu_titles.h"
#include "platform/appkit/app/interface_file.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/views/ns_event_types.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"
#include "authoring/interface_file.h"

namespace {

struct Expected {
  const char* title;
  const char* action;  // nullptr: none
  const char* key;     // nullptr: none
  NSUInteger modifiers;
};

std::string keyOf(NSMenuItem* item) { return item->keyEquivalent() ? item->keyEquivalent()->str() : std::string(); }

std::vector<std::string> titles(NSMenu* menu) {
  std::vector<std::string> out;
  for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
    NSMenuItem* item = menu->itemAtIndex(i);
    out.push_back(item->isSeparatorItem() ? "-" : item->title()->str());
  }
  return out;
}

class DefaultInterfaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // What the bundle holds, read as the player reads it.
    const std::vector<std::uint8_t> bytes = lp::authoring::defaultInterfaceFileBytes();
    Ref<NSObject> plist = NSPropertyListSerialization::propertyListFromData(NSData::dataWithVector(bytes).get(),
                                                                            NSPropertyListImmutable, nullptr, nullptr);
    file_ = lp::as<NSDictionary>(plist.get());
    ASSERT_TRUE(file_);
    // The controller class lives in the player; any class shows the menus.
    auto copy = file_->mutableCopy();
    copy->setObject(NSDictionary::dictionaryWithPairs({{LP_STR("class"), LP_STR("NSObject")}}), "object");
    auto built = lp::buildInterface(copy.get());
    ASSERT_TRUE(built) << built.error();
    interface_ = std::move(*built);
    ASSERT_TRUE(interface_.mainMenu);
  }

  Ref<NSDictionary> file_;
  lp::InterfaceFile interface_;
};

TEST_F(DefaultInterfaceFile, NamesThePlayersControllerAndHasTheTwoMenus) {
  const auto* object = lp::as<NSDictionary>(file_->objectForKey("object"));
  ASSERT_TRUE(object);
  EXPECT_EQ(lp::as<NSString>(object->objectForKey("class"))->str(), "RunnerController");
  EXPECT_EQ(titles(interface_.mainMenu), (std::vector<std::string>{"%@", "Help"}));
}

TEST_F(DefaultInterfaceFile, MenuItemsCarryTheirActionsKeysAndTargets) {
  NSMenu* app = interface_.mainMenu->itemAtIndex(0)->submenu();
  NSMenu* help = interface_.mainMenu->itemWithTitle("Help")->submenu();
  ASSERT_TRUE(app && help);
  const std::string f1 = "\xef\x9c\x84";  // U+F704, the F1 key's character
  const Expected appItems[] = {
      {"About %@", "orderFrontStandardAboutPanel:", nullptr, NSEventModifierFlagCommand},
      {"Show Parameters\u2026", "parameters:", nullptr, NSEventModifierFlagCommand},
      {"-", nullptr, nullptr, 0},
      {"Hide %@", "hide:", "h", NSEventModifierFlagCommand},
      {"Quit %@", "terminate:", "q", NSEventModifierFlagCommand},
  };
  ASSERT_EQ(app->numberOfItems(), 5);
  for (NSInteger i = 0; i < 5; ++i) {
    const Expected& e = appItems[i];
    NSMenuItem* item = app->itemAtIndex(i);
    SCOPED_TRACE(e.title);
    if (std::string(e.title) == "-") {
      EXPECT_TRUE(item->isSeparatorItem());
      continue;
    }
    EXPECT_EQ(item->title()->str(), e.title);
    EXPECT_EQ(item->action() ? sel_getName(item->action()) : std::string(), e.action ? e.action : "");
    EXPECT_EQ(keyOf(item), e.key ? e.key : "");
    if (e.key) {
      EXPECT_EQ(item->keyEquivalentModifierMask(), e.modifiers);
    }
  }
  // Panel and help go to the controller; about, hide and quit to the
  // application.
  EXPECT_EQ(app->itemAtIndex(0)->target(), NSApplication::sharedApplication());
  EXPECT_EQ(app->itemAtIndex(1)->target(), interface_.object.get());
  EXPECT_EQ(app->itemAtIndex(3)->target(), NSApplication::sharedApplication());
  EXPECT_EQ(app->itemAtIndex(4)->target(), NSApplication::sharedApplication());

  ASSERT_EQ(help->numberOfItems(), 1);
  NSMenuItem* helpItem = help->itemAtIndex(0);
  EXPECT_EQ(helpItem->title()->str(), "%@ Help");
  EXPECT_STREQ(sel_getName(helpItem->action()), "showHelp:");
  EXPECT_EQ(keyOf(helpItem), f1);
  EXPECT_EQ(helpItem->keyEquivalentModifierMask(), 0u);
  EXPECT_EQ(helpItem->target(), interface_.object.get());
}

TEST_F(DefaultInterfaceFile, ThePlayersTrimmingAndNamingLeaveTheRightItems) {
  // Without a parameter panel the player removes index 2, then index 1;
  // without a help address, the Help menu's first item.
  NSMenu* app = interface_.mainMenu->itemAtIndex(0)->submenu();
  app->removeItemAtIndex(2);
  app->removeItemAtIndex(1);
  lp::stub::replaceNamePlaceholders(interface_.mainMenu, LP_STR("Aurora"));
  EXPECT_EQ(titles(app), (std::vector<std::string>{"About Aurora", "Hide Aurora", "Quit Aurora"}));
  EXPECT_EQ(titles(interface_.mainMenu->itemWithTitle("Help")->submenu()), (std::vector<std::string>{"Aurora Help"}));
  EXPECT_EQ(interface_.mainMenu->itemAtIndex(0)->title()->str(), "%@");
}

}  // namespace

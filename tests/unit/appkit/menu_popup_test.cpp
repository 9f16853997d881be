// The main menu as the F10 popup on the headless desktop: what it lists,
// a click on one of its buttons reaching the item's target, and the ways
// it closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/app/about_panel.h"
#include "platform/appkit/views/key_codes.h"
#include "platform/appkit/menus/menu_popup.h"
#include "platform/appkit/controls/ns_control.h"
#include "platform/appkit/menus/ns_menu.h"
#include "platform/appkit/panels/panel_painter.h"
#include "platform/appkit/controls/ns_text_field.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/runtime/runtime.h"
#include "tests/unit/appkit/window_test_support.h"

namespace lp::test {

class MenuActionLog : public NSObject {
  LP_OBJC_CLASS(MenuActionLog)
 public:
  std::vector<NSObject*> senders;
  static void chosen(id self, SEL, id sender) { static_cast<MenuActionLog*>(self)->senders.push_back(sender); }
};

LP_DEFINE_CLASS(MenuActionLog, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "chosen:", lp::rt::impOf<&MenuActionLog::chosen>(), "v@:@");
})

namespace {

const headless::Key kF10{"\xEF\x9C\x8D", kVK_F10};  // NSF1FunctionKey + 9
const headless::Key kEscape{"\x1b", kVK_Escape};
const headless::Key kDown{"\xEF\x9C\x81", kVK_DownArrow};  // NSDownArrowFunctionKey
const headless::Key kUp{"\xEF\x9C\x80", kVK_UpArrow};
const headless::Key kTab{"\t", kVK_Tab};
const headless::Key kReturn{"\r", kVK_Return};

Ref<NSMenuItem> item(const char* title, const char* action, NSObject* target = nullptr) {
  auto i = NSMenuItem::create(NSString::create(title), sel_registerName(action), NSString::create(""));
  i->setTarget(target);
  return i;
}

class MenuPopupTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    app = NSApplication::sharedApplication();
    saved = app->mainMenu();
    auto appMenu = NSMenu::create(NSString::create("Lumenplay"));
    appMenu->addItem(item("Show Log", "chosen:", log));
    appMenu->addItem(NSMenuItem::separatorItem());
    auto disabled = item("Not Now", "chosen:", log);
    disabled->setEnabled(NO);
    appMenu->addItem(disabled);
    auto fileMenu = NSMenu::create(NSString::create("File"));
    fileMenu->addItem(item("Probe", "probeAction:"));  // nil target: the responder chain
    auto bar = NSMenu::create(NSString::create("Main"));
    for (auto& [title, sub] : {std::pair{"Lumenplay", appMenu}, std::pair{"File", fileMenu}}) {
      auto holder = NSMenuItem::create(NSString::create(title), nullptr, NSString::create(""));
      holder->setSubmenu(sub);
      bar->addItem(holder);
    }
    app->setMainMenu(bar);
    doc = makeWindow("Doc");
    doc->makeKeyAndOrderFront(nullptr);
    headless::deliverPendingEvents();
    ASSERT_EQ(app->keyWindow(), doc.get());
    recorder->take();
  }
  void TearDown() override {
    if (appkit::MenuPopup* p = appkit::openMenuPopup()) p->dismiss();
    app->setMainMenu(saved);
    WindowTest::TearDown();
  }

  appkit::MenuPopup* openWithF10() {
    headless::pressKey(kF10);
    headless::deliverPendingEvents();
    return appkit::openMenuPopup();
  }

  // Clicks the button drawn for the listed item with this title.
  void clickButton(appkit::MenuPopup* popup, const char* title) {
    const auto& items = popup->listedItems();
    auto at =
        std::find_if(items.begin(), items.end(), [&](const Ref<NSMenuItem>& i) { return i->title()->str() == title; });
    ASSERT_NE(at, items.end()) << title;
    const NSInteger tag = at - items.begin();
    const NSRect content = popup->frame();
    for (const appkit::PanelItem& drawn : popup->painter()->lastItems()) {
      auto* control = dynamic_cast<const NSControl*>(drawn.view);
      if (drawn.kind != appkit::PanelItemKind::Button || !control || control->tag() != tag) continue;
      const NSRect w = drawn.widget;
      headless::click(NSPoint{content.origin.x + w.origin.x + w.size.width / 2,
                              NSMaxY(content) - (w.origin.y + w.size.height / 2)});
      return;
    }
    FAIL() << "no button drawn for " << title;
  }

  NSApplication* app = nullptr;
  Ref<NSMenu> saved;
  Ref<NSWindow> doc;
  Ref<MenuActionLog> log = makeRef<MenuActionLog>();
};

TEST_F(MenuPopupTest, F10ListsTheEnabledItemsUnderTheirSubmenusHeadersNearThePointer) {
  headless::movePointer(NSPoint{300, 300});
  appkit::MenuPopup* popup = openWithF10();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(app->keyWindow(), popup);
  EXPECT_EQ(app->mainWindow(), doc.get());
  EXPECT_TRUE(NSPointInRect(NSPoint{300, 299}, popup->frame()));
  std::vector<std::string> titles;
  for (const auto& i : popup->listedItems()) titles.push_back(i->title()->str());
  EXPECT_EQ(titles, (std::vector<std::string>{"Show Log", "Probe"}));
  ASSERT_GE(headless::paintCount(popup), 1);
  std::vector<appkit::PanelItemKind> kinds;
  for (const auto& drawn : popup->painter()->lastItems()) kinds.push_back(drawn.kind);
  using K = appkit::PanelItemKind;
  EXPECT_EQ(kinds, (std::vector<K>{K::Label, K::Button, K::Label, K::Button}));
}

TEST_F(MenuPopupTest, AClickedButtonClosesThePopupAndSendsItsItemsAction) {
  appkit::MenuPopup* popup = openWithF10();
  ASSERT_NE(popup, nullptr);
  clickButton(popup, "Show Log");
  ASSERT_EQ(log->senders.size(), 1u);
  EXPECT_EQ(log->senders[0], popup->listedItems()[0].get());
  EXPECT_EQ(appkit::openMenuPopup(), nullptr);
  headless::deliverPendingEvents();
  EXPECT_EQ(app->keyWindow(), doc.get());

  // A nil target: the chain from the window that was key reaches the
  // application's delegate.
  popup = openWithF10();
  ASSERT_NE(popup, nullptr);
  recorder->take();
  clickButton(popup, "Probe");
  const auto noted = recorder->take();
  EXPECT_NE(std::find(noted.begin(), noted.end(), "probeAction:"), noted.end());
  EXPECT_EQ(appkit::openMenuPopup(), nullptr);
  EXPECT_EQ(log->senders.size(), 1u);
}

TEST_F(MenuPopupTest, EscapeF10AndLosingTheFocusCloseThePopup) {
  const std::pair<const char*, std::function<void()>> closers[] = {
      {"escape", [] { headless::pressKey(kEscape); }},
      {"f10", [] { headless::pressKey(kF10); }},
      {"focus", [this] { headless::focusWindow(doc); }},
      {"deactivation", [] { headless::deactivateApplication(); }},
  };
  for (const auto& [name, close] : closers) {
    SCOPED_TRACE(name);
    if (!app->isActive()) {
      headless::focusWindow(doc);
      headless::deliverPendingEvents();
    }
    ASSERT_NE(openWithF10(), nullptr);
    close();
    headless::deliverPendingEvents();
    EXPECT_EQ(appkit::openMenuPopup(), nullptr);
    EXPECT_TRUE(log->senders.empty());
  }
}

TEST_F(MenuPopupTest, TheArrowsAndTabGoFromCommandToCommandAndReturnChoosesOne) {
  struct Step {
    headless::Key key;
    NSUInteger modifiers = 0;
  };
  const struct {
    const char* name;
    std::vector<Step> keys;
    bool showLog;  // else Probe
  } cases[] = {
      {"down reaches the first", {{kDown}}, true},
      {"down twice, the second", {{kDown}, {kDown}}, false},
      {"up reaches the last", {{kUp}}, false},
      {"down, down, up", {{kDown}, {kDown}, {kUp}}, true},
      {"round from the last to the first", {{kUp}, {kDown}}, true},
      {"tab, tab, shift-tab", {{kTab}, {kTab}, {kTab, NSEventModifierFlagShift}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log->senders.clear();
    appkit::MenuPopup* popup = openWithF10();
    ASSERT_NE(popup, nullptr);
    recorder->take();
    for (const Step& k : c.keys) headless::pressKey(k.key, k.modifiers);
    headless::pressKey(kReturn);
    headless::deliverPendingEvents();
    EXPECT_EQ(appkit::openMenuPopup(), nullptr);
    const auto noted = recorder->take();
    const bool probed = std::find(noted.begin(), noted.end(), "probeAction:") != noted.end();
    EXPECT_EQ(log->senders.size(), c.showLog ? 1u : 0u);
    EXPECT_EQ(probed, !c.showLog);
    headless::focusWindow(doc);
    headless::deliverPendingEvents();
  }
}

// The application menu is titled "%@" like its items; its header names the
// application, and punctuation beyond ASCII is drawn with its own glyph.
TEST_F(MenuPopupTest, TheApplicationMenusHeaderNamesTheApplicationAndTheEllipsisIsDrawn) {
  auto appMenu = NSMenu::create(NSString::create("%@"));
  appMenu->addItem(item("Show Parameters\u2026", "chosen:", log));
  auto holder = NSMenuItem::create(NSString::create("%@"), nullptr, NSString::create(""));
  holder->setSubmenu(appMenu);
  auto bar = NSMenu::create(NSString::create("Main"));
  bar->addItem(holder);
  app->setMainMenu(bar);
  appkit::MenuPopup* popup = openWithF10();
  ASSERT_NE(popup, nullptr);
  const std::string name = appkit::standardApplicationName();
  ASSERT_FALSE(name.empty());
  std::vector<std::string> headers;
  for (const Ref<NSView>& v : popup->contentView()->subviewList()) {
    auto* label = dynamic_cast<NSTextField*>(v.get());
    if (label && !label->isEditable()) headers.push_back(label->stringValue()->str());
  }
  EXPECT_EQ(headers, std::vector<std::string>{name});

  // Drawn with its own glyph: a missing one would be ImGui's fallback, the
  // question mark, which is much narrower than an ellipsis.
  auto panel = NSPanel::create(NSMakeRect(100, 100, 200, 60), NSTitledWindowMask, NSBackingStoreBuffered, YES);
  const char* texts[] = {"\u2026\u2026\u2026", "???"};
  for (int i = 0; i < 2; ++i) {
    auto label = NSTextField::labelWithString(NSString::create(texts[i]));
    label->setFrame(NSMakeRect(0, i * 30, 200, 30));
    panel->contentView()->addSubview(label);
  }
  panel->orderFront(nullptr);
  headless::deliverPendingEvents();
  const auto& drawn = panel->painter()->lastItems();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_GT(drawn[0].widget.size.width, 1.3 * drawn[1].widget.size.width);
  panel->orderOut(nullptr);
}

TEST_F(MenuPopupTest, AboutShowsTheStandardPanelWithTheNameAndTheBundlesVersion) {
  auto appMenu = NSMenu::create(NSString::create("%@"));
  appMenu->addItem(item("About", "orderFrontStandardAboutPanel:", app));
  auto holder = NSMenuItem::create(NSString::create("%@"), nullptr, NSString::create(""));
  holder->setSubmenu(appMenu);
  auto bar = NSMenu::create(NSString::create("Main"));
  bar->addItem(holder);
  app->setMainMenu(bar);
  appkit::MenuPopup* popup = openWithF10();
  ASSERT_NE(popup, nullptr);
  clickButton(popup, "About");
  headless::deliverPendingEvents();
  NSPanel* about = appkit::showStandardAboutPanel(nullptr);  // the same panel, in front
  ASSERT_TRUE(about);
  EXPECT_TRUE(about->isVisible());
  const std::string name = appkit::standardApplicationName();
  EXPECT_EQ(about->title()->str(), "About " + name);
  std::vector<std::string> shown;
  for (const Ref<NSView>& v : about->contentView()->subviewList()) {
    if (auto* label = dynamic_cast<NSTextField*>(v.get())) shown.push_back(label->stringValue()->str());
  }
  EXPECT_EQ(shown, appkit::aboutPanelLines(nullptr));
  EXPECT_EQ(shown.front(), name);
  about->orderOut(nullptr);

  // The lines, from the options over the bundle's entries.
  const auto opts = [](std::initializer_list<std::pair<const char*, const char*>> pairs) {
    auto d = NSMutableDictionary::create();
    for (const auto& [k, v] : pairs) d->setObject(NSString::create(v), std::string_view(k));
    return d->copy();
  };
  const struct {
    Ref<NSDictionary> options;
    std::vector<std::string> lines;
  } cases[] = {
      {opts({{"ApplicationName", "Aurora"}, {"ApplicationVersion", "1.2"}, {"Version", "34"}}),
       {"Aurora", "Version 1.2 (34)"}},
      {opts({{"ApplicationName", "Aurora"}, {"ApplicationVersion", "1.2"}, {"Version", "1.2"}}),
       {"Aurora", "Version 1.2"}},
      {opts({{"ApplicationName", "Aurora"}, {"Version", "7"}, {"Copyright", "(c) Someone"}}),
       {"Aurora", "Version 7", "(c) Someone"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = appkit::aboutPanelLines(c.options);
    // The test's own bundle may carry a version; the options' win.
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
}  // namespace lp::test

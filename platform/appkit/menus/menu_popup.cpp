#include "platform/appkit/menus/menu_popup.h"

#include <algorithm>
#include <string>

#include "platform/appkit/app/about_panel.h"
#include "platform/appkit/views/key_codes.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/controls/ns_button.h"
#include "platform/appkit/views/ns_event.h"
#include "platform/appkit/windows/ns_screen.h"
#include "platform/appkit/controls/ns_text_field.h"
#include "platform/appkit/media/text_metrics.h"
#include "platform/runtime/runtime.h"

namespace lp::appkit {
namespace {

constexpr double kMargin = 6;
constexpr double kHeaderHeight = 20;
constexpr double kButtonHeight = 24;
constexpr double kMinWidth = 160;
constexpr double kMaxWidth = 480;
constexpr double kTextPadding = 32;  // room for the button's own padding and the indent

BOOL answerYes(id, SEL) { return YES; }

// One line of the popup, top to bottom.
struct Row {
  Ref<NSString> header;     // a header, or
  Ref<NSMenuItem> command;  // a command
};

// The submenu's title, else its item's; "%@" stands for the application's
// name there too, as in the items' titles (the application menu is
// titled "%@").
Ref<NSString> headerFor(NSMenuItem* item) {
  NSString* title = item->submenu()->title();
  if (!title || title->str().empty()) title = item->title();
  if (!title) return NSString::create("");
  return title->stringByReplacingOccurrencesOfString(LP_STR("%@"), NSString::create(standardApplicationName()));
}

void collect(NSMenu* menu, std::vector<Row>& rows) {
  for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
    NSMenuItem* item = menu->itemAtIndex(i);
    if (item->isSeparatorItem() || !item->isEnabled()) continue;
    if (item->hasSubmenu()) {
      const std::size_t before = rows.size();
      rows.push_back({headerFor(item), nullptr});
      collect(item->submenu(), rows);
      // A header with nothing under it says nothing.
      if (rows.size() == before + 1) rows.pop_back();
      continue;
    }
    if (item->action()) rows.push_back({nullptr, Ref<NSMenuItem>(item)});
  }
}

double widthFor(const std::vector<Row>& rows) {
  double widest = 0;
  const double size = systemFontSize();
  for (const Row& r : rows) {
    NSString* text = r.header ? r.header.get() : r.command->title();
    if (text) widest = std::max(widest, measureText(text->str(), size).width);
  }
  return std::clamp(widest + kTextPadding + 2 * kMargin, kMinWidth, kMaxWidth);
}

double heightFor(const std::vector<Row>& rows) {
  double h = 2 * kMargin;
  for (const Row& r : rows) h += r.header ? kHeaderHeight : kButtonHeight;
  return h;
}

// The content rectangle with its top-left corner at `location`, inside
// `visible` as far as it fits (its top-left corner wins when it cannot).
NSRect placeAt(NSPoint location, NSSize size, NSRect visible) {
  double x = std::min(location.x, NSMaxX(visible) - size.width);
  x = std::max(x, visible.origin.x);
  double y = std::max(location.y - size.height, visible.origin.y);
  y = std::min(y, NSMaxY(visible) - size.height);
  return NSMakeRect(x, y, size.width, size.height);
}

std::string utf8Of(unsigned codePoint) {
  std::string out;
  out += static_cast<char>(0xE0 | (codePoint >> 12));
  out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (codePoint & 0x3F));
  return out;
}

bool typed(NSEvent* event, const std::string& characters, std::uint16_t keyCode) {
  NSString* chars = event->charactersIgnoringModifiers();
  if (chars && !chars->str().empty()) return chars->str() == characters;
  return event->keyCode() == keyCode;
}

// Held here, not by the application: a closed popup is let go when the
// next one opens, never while its painter may still be drawing it.
Ref<MenuPopup>& current() {
  static auto* popup = new Ref<MenuPopup>();
  return *popup;
}

}  // namespace

LP_DEFINE_CLASS(MenuPopup, NSPanel, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "canBecomeKeyWindow", lp::rt::impOf<&answerYes>(), "B@:");
  lp::rt::addInstanceMethod(cls, "chooseMenuItem:", lp::rt::impOf<&MenuPopup::chooseItem>(), "v@:@");
  lp::rt::addInstanceMethod(cls, "windowDidResignKey:", lp::rt::impOf<&MenuPopup::resignedKey>(), "v@:@");
})

Ref<MenuPopup> MenuPopup::create(NSMenu* menu, NSPoint location, NSRect visibleFrame) {
  std::vector<Row> rows;
  if (menu) collect(menu, rows);
  const NSSize size{widthFor(rows), heightFor(rows)};
  auto popup = makeRef<MenuPopup>(placeAt(location, size, visibleFrame));

  NSView* content = popup->contentView();
  const double width = size.width - 2 * kMargin;
  double top = kMargin;  // from the content's top
  for (const Row& r : rows) {
    const double h = r.header ? kHeaderHeight : kButtonHeight;
    const NSRect frame = NSMakeRect(kMargin, size.height - top - h, width, h);
    top += h;
    if (r.header) {
      auto label = NSTextField::labelWithString(r.header.get());
      label->setFrame(frame);
      content->addSubview(label.get());
      continue;
    }
    auto button = NSButton::create(frame);
    button->setButtonType(NSButtonTypeMomentaryPushIn);
    button->setTitle(r.command->title() ? r.command->title() : NSString::create("").get());
    button->setTag(static_cast<NSInteger>(popup->items_.size()));
    button->setTarget(popup.get());
    button->setAction(LP_SEL("chooseMenuItem:"));
    content->addSubview(button.get());
    popup->items_.push_back(r.command);
  }
  return popup;
}

MenuPopup::MenuPopup(NSRect contentRect) : NSPanel(contentRect, NSBorderlessWindowMask, NSBackingStoreBuffered, NO) {
  setLevel(NSFloatingWindowLevel);
  setTitle(NSString::create("Menu"));
  // Its own delegate: it closes when it loses the keyboard.
  setDelegate(this);
}

void MenuPopup::dismiss() { orderOut(nullptr); }

void MenuPopup::sendEvent(NSEvent* event) {
  const NSEventType type = event->type();
  if (type == NSEventTypeKeyDown && typed(event, "\x1b", kVK_Escape)) {
    dismiss();
    return;
  }
  // Down and Up go from command to command as Tab and Shift+Tab do (the
  // first Down reaches the first command, the first Up the last); Return
  // or Space chooses the one that has the focus.
  if ((type == NSEventTypeKeyDown || type == NSEventTypeKeyUp) &&
      (event->keyCode() == kVK_DownArrow || event->keyCode() == kVK_UpArrow)) {
    lp::InputEvent tab = event->input();
    tab.keyCode = kVK_Tab;
    tab.characters = tab.charactersIgnoringModifiers = "\t";
    tab.modifierFlags = event->keyCode() == kVK_UpArrow ? NSEventModifierFlagShift : 0;
    NSPanel::sendEvent(NSEvent::create(tab, this));
    return;
  }
  NSPanel::sendEvent(event);
}

void MenuPopup::chooseItem(id self, SEL, id sender) {
  auto* popup = static_cast<MenuPopup*>(self);
  auto* button = dynamic_cast<NSControl*>(static_cast<NSObject*>(sender));
  if (!button) return;
  const NSInteger index = button->tag();
  if (index < 0 || index >= static_cast<NSInteger>(popup->items_.size())) return;
  Ref<NSMenuItem> item = popup->items_[static_cast<std::size_t>(index)];
  Ref<MenuPopup> keep(popup);
  // Closed first, so that a nil target's chain starts at the window the
  // user was in, not at the popup.
  popup->dismiss();
  if (!item->isEnabled()) return;
  NSApplication::sharedApplication()->sendAction(item->action(), item->target(), item.get());
}

void MenuPopup::resignedKey(id self, SEL, id) { static_cast<MenuPopup*>(self)->dismiss(); }

MenuPopup* openMenuPopup() {
  MenuPopup* popup = current().get();
  return popup && popup->isVisible() ? popup : nullptr;
}

void toggleMenuPopup(NSMenu* menu) {
  if (MenuPopup* open = openMenuPopup()) {
    open->dismiss();
    return;
  }
  NSApplication* app = NSApplication::sharedApplication();
  Ref<NSScreen> screen;
  if (NSWindow* key = app->keyWindow()) screen = key->screen();
  if (!screen) screen = NSScreen::mainScreen();
  if (!screen) return;
  Ref<MenuPopup> popup = MenuPopup::create(menu, NSEvent::mouseLocation(), screen->visibleFrame());
  if (popup->listedItems().empty()) return;
  current() = popup;
  popup->makeKeyAndOrderFront(nullptr);
}

bool isMenuPopupKey(NSEvent* event) {
  if (!event || event->type() != NSEventTypeKeyDown || event->isARepeat()) return false;
  constexpr NSUInteger kChords = NSEventModifierFlagControl | NSEventModifierFlagOption | NSEventModifierFlagCommand;
  if (event->modifierFlags() & kChords) return false;
  return typed(event, utf8Of(NSF1FunctionKey + 9), kVK_F10);
}

}  // namespace lp::appkit

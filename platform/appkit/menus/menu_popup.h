// The main menu as a popup: on Linux there is no menu bar, so F10 opens a
// borderless panel near the pointer that lists the main menu's commands
// and is drawn by the panel painter like any other panel.
//
// What the caller may rely on:
//  - The popup lists each submenu of the menu under a header (the
//    submenu's title, else its item's title), then the submenu's enabled
//    items as push buttons titled as the items are; separators and
//    disabled items are left out, nested submenus follow as headers of
//    their own. An enabled top-level item without a submenu is listed as
//    a button at the top level.
//  - Choosing a button closes the popup, then sends the item's action
//    through NSApplication::sendAction with the item's target (nil: the
//    responder chain, which then starts at the window that was key before
//    the popup) and the item as sender.
//  - "%@" in a header stands for the application's name (about_panel.h).
//  - Down and Up move the keyboard focus from button to button as Tab and
//    Shift+Tab do (round from the last to the first); Return or Space
//    chooses the focused one.
//  - Escape, F10 again, or the popup losing the keyboard focus closes it.
//  - The popup opens with its top-left corner at the pointer, kept inside
//    the visible frame of the screen it opens on.
//  - Main thread only.
#pragma once

#include <vector>

#include "platform/appkit/menus/ns_menu.h"
#include "platform/appkit/windows/ns_panel.h"

class NSScreen;

namespace lp::appkit {

class MenuPopup : public NSPanel {
  LP_OBJC_CLASS(MenuPopup)
 public:
  // A popup listing menu's items, not shown yet; its content's top-left
  // corner is at `location` (global, y up), moved inside `visibleFrame`.
  static Ref<MenuPopup> create(NSMenu* menu, NSPoint location, NSRect visibleFrame);
  explicit MenuPopup(NSRect contentRect);

  // The items the popup's buttons stand for, in the order listed.
  const std::vector<Ref<NSMenuItem>>& listedItems() const { return items_; }

  // Orders the popup out; nothing else happens.
  void dismiss();

  void sendEvent(NSEvent* event) override;

 private:
  static void chooseItem(id self, SEL, id sender);
  static void resignedKey(id self, SEL, id notification);

  std::vector<Ref<NSMenuItem>> items_;
};

// F10: opens the popup of `menu` near the pointer on the key window's
// screen (else the main screen) and makes it key, or closes the one that
// is open. Nothing opens for a menu without anything to list.
void toggleMenuPopup(NSMenu* menu);
// The popup that is open now, or nil.
MenuPopup* openMenuPopup();
// Whether a key-down is the one that opens the popup: F10, without
// Control, Option or Command, not a repeat.
bool isMenuPopupKey(NSEvent* event);

}  // namespace lp::appkit

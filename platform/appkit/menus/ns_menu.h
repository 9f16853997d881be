// NSMenu: a titled list of menu items. The main menu's items each hold a
// submenu (the application menu first); on Linux the menu is reached
// through its key equivalents.
//
// What the caller may rely on:
//  - itemAtIndex and removeItemAtIndex raise NSRangeException for an index
//    beyond the end, as on the platform; itemWithTitle answers nil when no
//    item has the title.
//  - performKeyEquivalent looks through the items and their submenus, in
//    order, for an enabled item whose key equivalent matches a key-down
//    (Control and Command both stand for Command, Linux having no Command
//    key of its own; Shift and Option must match) and sends its action
//    through the application's sendAction. It answers whether an item's
//    action was taken by someone.
//  - Items are retained; a menu's supermenu is not. Main thread only.
#pragma once

#include <vector>

#include "platform/appkit/menus/ns_menu_item.h"
#include "platform/foundation/ns_array.h"

class NSEvent;

class NSMenu : public NSObject {
  LP_OBJC_CLASS(NSMenu)
 public:
  static Ref<NSMenu> create(NSString* title);
  NSMenu();
  ~NSMenu() override;

  NSString* title() const { return title_.get(); }
  void setTitle(NSString* title);

  Ref<NSArray> itemArray() const;
  NSInteger numberOfItems() const { return static_cast<NSInteger>(items_.size()); }
  NSMenuItem* itemAtIndex(NSInteger index) const;
  NSMenuItem* itemWithTitle(const NSString* title) const;
  NSMenuItem* itemWithTitle(std::string_view title) const;
  NSInteger indexOfItem(const NSMenuItem* item) const;  // -1 when absent
  // Adds an item, taking it from the menu that held it before.
  void addItem(NSMenuItem* item);
  void insertItem(NSMenuItem* item, NSInteger index);
  void removeItemAtIndex(NSInteger index);
  void removeItem(NSMenuItem* item);
  void removeAllItems();

  NSMenu* supermenu() const { return supermenu_; }

  BOOL performKeyEquivalent(NSEvent* event);

  std::string descriptionString() const override;

 private:
  friend class NSMenuItem;
  NSMenuItem* findKeyEquivalent(NSEvent* event);
  Ref<NSString> title_;
  std::vector<Ref<NSMenuItem>> items_;
  NSMenu* supermenu_ = nullptr;  // not retained
};

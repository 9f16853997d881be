#include "platform/appkit/menus/ns_menu_item.h"

#include "platform/appkit/menus/ns_menu.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSMenuItem, NSObject)

NSMenuItem::NSMenuItem() : title_(NSString::create("")), keyEquivalent_(NSString::create("")) {}
NSMenuItem::~NSMenuItem() {
  if (submenu_ && submenu_->supermenu_ == menu_) submenu_->supermenu_ = nullptr;
}

Ref<NSMenuItem> NSMenuItem::create(NSString* title, SEL action, NSString* keyEquivalent) {
  auto item = makeRef<NSMenuItem>();
  item->setTitle(title);
  item->action_ = action;
  item->setKeyEquivalent(keyEquivalent);
  return item;
}

Ref<NSMenuItem> NSMenuItem::separatorItem() {
  auto item = makeRef<NSMenuItem>();
  item->separator_ = YES;
  item->enabled_ = NO;
  return item;
}

void NSMenuItem::setTitle(NSString* title) { title_ = title ? Ref<NSString>(title) : NSString::create(""); }

void NSMenuItem::setKeyEquivalent(NSString* key) { keyEquivalent_ = key ? Ref<NSString>(key) : NSString::create(""); }

NSMenu* NSMenuItem::submenu() const { return submenu_.get(); }

void NSMenuItem::setSubmenu(NSMenu* menu) {
  if (submenu_) submenu_->supermenu_ = nullptr;
  submenu_ = menu;
  if (submenu_) submenu_->supermenu_ = menu_;
}

std::string NSMenuItem::descriptionString() const {
  if (separator_) return "<NSMenuItem separator>";
  return "<NSMenuItem \"" + title_->str() + "\"" + (action_ ? std::string(" ") + sel_getName(action_) : "") + ">";
}

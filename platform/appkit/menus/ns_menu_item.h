// NSMenuItem: one command of a menu: a title, an action sent by selector to
// a target (nil: along the responder chain), a key equivalent, and perhaps
// a submenu. Separator items only separate.
//
// Key equivalents: keyEquivalent is one character ("q"; an upper-case
// letter means Shift as well) or a function key's private-use character
// (NSF1FunctionKey...); keyEquivalentModifierMask defaults to Command,
// which stands for Control on Linux (see NSMenu::performKeyEquivalent).
// The target is not retained; the submenu is. Main thread only.
#pragma once

#include "platform/appkit/views/ns_event_types.h"
#include "platform/foundation/ns_string.h"

class NSMenu;

class NSMenuItem : public NSObject {
  LP_OBJC_CLASS(NSMenuItem)
 public:
  // initWithTitle:action:keyEquivalent:
  static Ref<NSMenuItem> create(NSString* title, SEL action, NSString* keyEquivalent);
  static Ref<NSMenuItem> separatorItem();
  NSMenuItem();
  ~NSMenuItem() override;

  NSString* title() const { return title_.get(); }
  void setTitle(NSString* title);
  SEL action() const { return action_; }
  void setAction(SEL action) { action_ = action; }
  NSObject* target() const { return target_; }
  void setTarget(NSObject* target) { target_ = target; }
  NSString* keyEquivalent() const { return keyEquivalent_.get(); }
  void setKeyEquivalent(NSString* key);
  NSUInteger keyEquivalentModifierMask() const { return keyModifiers_; }
  void setKeyEquivalentModifierMask(NSUInteger mask) { keyModifiers_ = mask; }
  NSInteger tag() const { return tag_; }
  void setTag(NSInteger tag) { tag_ = tag; }
  BOOL isEnabled() const { return enabled_; }
  void setEnabled(BOOL flag) { enabled_ = flag; }
  BOOL isSeparatorItem() const { return separator_; }

  NSMenu* submenu() const;
  BOOL hasSubmenu() const { return submenu() != nullptr; }
  void setSubmenu(NSMenu* menu);
  // The menu that holds the item, or nil.
  NSMenu* menu() const { return menu_; }

  std::string descriptionString() const override;

 private:
  friend class NSMenu;
  Ref<NSString> title_;
  SEL action_ = nullptr;
  NSObject* target_ = nullptr;  // not retained
  Ref<NSString> keyEquivalent_;
  NSUInteger keyModifiers_ = NSEventModifierFlagCommand;
  NSInteger tag_ = 0;
  BOOL enabled_ = YES;
  BOOL separator_ = NO;
  Ref<NSMenu> submenu_;
  NSMenu* menu_ = nullptr;  // not retained
};

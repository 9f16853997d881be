// NSPopUpButton: a menu of titles of which one is chosen, for an input
// with a list of named choices.
//
// What the caller may rely on:
//  - Titles are unique, as on the platform: adding a title that is already
//    there first removes the old item.
//  - indexOfSelectedItem is -1 when nothing is chosen; adding the first
//    item chooses it; removing the chosen item chooses the first item that
//    is left (none when the menu is empty).
//  - The value is the chosen index (objectValue, intValue...); setting an
//    index outside the items chooses nothing.
//  - performUserSelect is the user choosing an item: an index outside the
//    items is refused (NO, nothing sent).
#pragma once

#include <vector>

#include "platform/appkit/controls/ns_control.h"

class NSArray;

class NSPopUpButton : public NSControl {
  LP_OBJC_CLASS(NSPopUpButton)
 public:
  static Ref<NSPopUpButton> create(NSRect frame) { return makeRef<NSPopUpButton>(frame); }
  NSPopUpButton() : NSPopUpButton(NSRect{}) {}
  explicit NSPopUpButton(NSRect frame);
  ~NSPopUpButton() override;

  void addItemWithTitle(NSString* title);
  // Adds every string of the array, in order; other kinds are skipped.
  void addItemsWithTitles(const NSArray* titles);
  void removeItemAtIndex(NSInteger index);  // outside the items: nothing
  void removeAllItems();

  NSInteger numberOfItems() const { return NSInteger(titles_.size()); }
  Ref<NSArray> itemTitles() const;
  NSString* itemTitleAtIndex(NSInteger index) const;            // nil outside the items
  NSInteger indexOfItemWithTitle(const NSString* title) const;  // -1 when absent

  NSInteger indexOfSelectedItem() const { return selected_; }
  NSString* titleOfSelectedItem() const { return itemTitleAtIndex(selected_); }
  void selectItemAtIndex(NSInteger index);  // -1 or outside: nothing chosen
  void selectItemWithTitle(const NSString* title);

  void setObjectValue(NSObject* value) override;

  BOOL performUserSelect(NSInteger index);

 private:
  // Every change of the choice goes through here, which keeps the value.
  void choose(NSInteger index);

  std::vector<Ref<NSString>> titles_;
  NSInteger selected_ = -1;
};

#include "platform/appkit/controls/ns_pop_up_button.h"

#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSPopUpButton, NSControl)

NSPopUpButton::NSPopUpButton(NSRect frame) : NSControl(frame) { choose(-1); }

void NSPopUpButton::choose(NSInteger index) {
  selected_ = index;
  setStoredValue(NSNumber::numberWithInteger(index));
}

NSPopUpButton::~NSPopUpButton() = default;

void NSPopUpButton::addItemWithTitle(NSString* title) {
  Ref<NSString> t = title ? title : NSString::create("").get();
  const NSInteger existing = indexOfItemWithTitle(t);
  if (existing >= 0) removeItemAtIndex(existing);
  titles_.push_back(t);
  if (selected_ < 0) choose(0);
  setNeedsDisplay(YES);
}

void NSPopUpButton::addItemsWithTitles(const NSArray* titles) {
  if (!titles) return;
  for (const Ref<NSObject>& item : *titles)
    if (auto* s = lp::as<NSString>(item.get())) addItemWithTitle(s);
}

void NSPopUpButton::removeItemAtIndex(NSInteger index) {
  if (index < 0 || index >= numberOfItems()) return;
  titles_.erase(titles_.begin() + index);
  setNeedsDisplay(YES);
  if (index < selected_) {
    choose(selected_ - 1);
  } else if (index == selected_) {
    choose(titles_.empty() ? -1 : 0);
  }
}

void NSPopUpButton::removeAllItems() {
  titles_.clear();
  choose(-1);
}

Ref<NSArray> NSPopUpButton::itemTitles() const {
  std::vector<Ref<NSObject>> items(titles_.begin(), titles_.end());
  return NSArray::arrayWithVector(std::move(items));
}

NSString* NSPopUpButton::itemTitleAtIndex(NSInteger index) const {
  return index >= 0 && index < numberOfItems() ? titles_[size_t(index)].get() : nullptr;
}

NSInteger NSPopUpButton::indexOfItemWithTitle(const NSString* title) const {
  if (!title) return -1;
  for (size_t i = 0; i < titles_.size(); ++i)
    if (titles_[i]->isEqualToString(title)) return NSInteger(i);
  return -1;
}

void NSPopUpButton::selectItemAtIndex(NSInteger index) { choose(index >= 0 && index < numberOfItems() ? index : -1); }

void NSPopUpButton::selectItemWithTitle(const NSString* title) { selectItemAtIndex(indexOfItemWithTitle(title)); }

void NSPopUpButton::setObjectValue(NSObject* value) { selectItemAtIndex(value ? lp::integerValue(value) : -1); }

BOOL NSPopUpButton::performUserSelect(NSInteger index) {
  if (index < 0 || index >= numberOfItems()) return NO;
  return userEdit([&] { choose(index); });
}

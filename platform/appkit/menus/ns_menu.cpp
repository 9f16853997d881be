#include "platform/appkit/menus/ns_menu.h"

#include <algorithm>
#include <string>

#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/views/ns_event.h"
#include "platform/foundation/ns_exception.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSMenu, NSObject)

namespace {

[[noreturn]] void raiseIndex(const char* what, NSInteger index, std::size_t count) {
  NSException::raise("NSRangeException", std::string("NSMenu ") + what + ": index " + std::to_string(index) +
                                             " beyond bounds [0 .. " + std::to_string(count) + ")");
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isUpperAsciiLetter(std::string_view s) { return s.size() == 1 && s[0] >= 'A' && s[0] <= 'Z'; }

// Whether item's key equivalent is this key-down. Linux keyboards have no
// Command key: Control (or a Super key a backend reports as Command) takes
// its place. Shift counts for letters only through their case.
bool matchesKeyEquivalent(const NSMenuItem* item, const NSEvent* event) {
  const std::string_view key = item->keyEquivalent()->view();
  if (key.empty()) return false;
  const NSUInteger itemMask = item->keyEquivalentModifierMask();
  const NSUInteger flags = event->modifierFlags();
  const bool itemCommand = (itemMask & (NSEventModifierFlagCommand | NSEventModifierFlagControl)) != 0;
  const bool eventCommand = (flags & (NSEventModifierFlagCommand | NSEventModifierFlagControl)) != 0;
  if (itemCommand != eventCommand) return false;
  const bool itemShift = (itemMask & NSEventModifierFlagShift) || isUpperAsciiLetter(key);
  if (itemShift != ((flags & NSEventModifierFlagShift) != 0)) return false;
  if (((itemMask & NSEventModifierFlagOption) != 0) != ((flags & NSEventModifierFlagOption) != 0)) return false;
  return lowered(key) == lowered(event->charactersIgnoringModifiers()->view());
}

}  // namespace

NSMenu::NSMenu() : title_(NSString::create("")) {}

NSMenu::~NSMenu() {
  for (auto& item : items_) item->menu_ = nullptr;
}

Ref<NSMenu> NSMenu::create(NSString* title) {
  auto menu = makeRef<NSMenu>();
  menu->setTitle(title);
  return menu;
}

void NSMenu::setTitle(NSString* title) { title_ = title ? Ref<NSString>(title) : NSString::create(""); }

Ref<NSArray> NSMenu::itemArray() const {
  std::vector<Ref<NSObject>> items(items_.begin(), items_.end());
  return NSArray::arrayWithVector(std::move(items));
}

NSMenuItem* NSMenu::itemAtIndex(NSInteger index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) raiseIndex("itemAtIndex", index, items_.size());
  return items_[static_cast<std::size_t>(index)].get();
}

NSMenuItem* NSMenu::itemWithTitle(const NSString* title) const {
  return title ? itemWithTitle(title->view()) : nullptr;
}

NSMenuItem* NSMenu::itemWithTitle(std::string_view title) const {
  for (const auto& item : items_) {
    if (item->title()->isEqualToString(title)) return item.get();
  }
  return nullptr;
}

NSInteger NSMenu::indexOfItem(const NSMenuItem* item) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == item) return static_cast<NSInteger>(i);
  }
  return -1;
}

void NSMenu::addItem(NSMenuItem* item) { insertItem(item, numberOfItems()); }

void NSMenu::insertItem(NSMenuItem* item, NSInteger index) {
  if (!item) return;
  Ref<NSMenuItem> keep(item);
  if (item->menu_) item->menu_->removeItem(item);
  if (index < 0 || static_cast<std::size_t>(index) > items_.size()) raiseIndex("insertItem", index, items_.size() + 1);
  items_.insert(items_.begin() + index, keep);
  item->menu_ = this;
  if (NSMenu* sub = item->submenu()) sub->supermenu_ = this;
}

void NSMenu::removeItemAtIndex(NSInteger index) {
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) {
    raiseIndex("removeItemAtIndex", index, items_.size());
  }
  NSMenuItem* item = items_[static_cast<std::size_t>(index)].get();
  item->menu_ = nullptr;
  if (NSMenu* sub = item->submenu()) sub->supermenu_ = nullptr;
  items_.erase(items_.begin() + index);
}

void NSMenu::removeItem(NSMenuItem* item) {
  const NSInteger index = indexOfItem(item);
  if (index >= 0) removeItemAtIndex(index);
}

void NSMenu::removeAllItems() {
  while (!items_.empty()) removeItemAtIndex(numberOfItems() - 1);
}

NSMenuItem* NSMenu::findKeyEquivalent(NSEvent* event) {
  for (const auto& item : items_) {
    if (item->isSeparatorItem()) continue;
    if (item->isEnabled() && matchesKeyEquivalent(item, event)) return item.get();
    if (NSMenu* sub = item->submenu()) {
      if (NSMenuItem* found = sub->findKeyEquivalent(event)) return found;
    }
  }
  return nullptr;
}

BOOL NSMenu::performKeyEquivalent(NSEvent* event) {
  if (!event || event->type() != NSEventTypeKeyDown) return NO;
  Ref<NSMenuItem> item(findKeyEquivalent(event));
  if (!item || !item->action()) return NO;
  return NSApplication::sharedApplication()->sendAction(item->action(), item->target(), item);
}

std::string NSMenu::descriptionString() const {
  std::string out = "<NSMenu \"" + title_->str() + "\" (";
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i) out += ", ";
    out += items_[i]->descriptionString();
  }
  return out + ")>";
}

#include "platform/appkit/app/ns_pasteboard.h"

#include <map>
#include <string>

#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSPasteboard, NSObject)

NSPasteboard::NSPasteboard(NSString* name) : name_(name) {}

NSPasteboard* NSPasteboard::pasteboardWithName(NSString* name) {
  // Pasteboards live for the process, one per name.
  static auto* boards = new std::map<std::string, NSPasteboard*>();
  const std::string key = name ? name->str() : std::string();
  auto it = boards->find(key);
  if (it != boards->end()) return it->second;
  auto* board = new NSPasteboard(NSString::create(key));
  boards->emplace(key, board);
  return board;
}

NSInteger NSPasteboard::declareTypes(NSArray* types, NSObject*) {
  contents_->removeAllObjects();
  declared_ = types ? types->copy() : NSArray::array();
  return ++changeCount_;
}

Ref<NSArray> NSPasteboard::types() const { return declared_ ? declared_ : NSArray::array(); }

BOOL NSPasteboard::setPropertyList(NSObject* plist, NSString* type) {
  if (!plist || !type) return NO;
  if (!declared_ || !declared_->containsObject(type)) return NO;
  contents_->setObject(plist, type);
  return YES;
}

NSObject* NSPasteboard::propertyListForType(const NSString* type) const {
  return type ? contents_->objectForKey(type) : nullptr;
}

NSString* NSPasteboard::stringForType(const NSString* type) const {
  return dynamic_cast<NSString*>(propertyListForType(type));
}

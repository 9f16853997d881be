// NSPasteboard: named stores of typed data. The dragging pasteboard carries
// the file names of a drop; appkit fills it before it asks the destination.
//
// What the caller may rely on:
//  - propertyListForType(NSFilenamesPboardType) answers an NSArray of path
//    strings for a file drop, or nil when the pasteboard holds no such type.
//  - pasteboardWithName answers the same object for the same name.
//  - Main thread only.
#pragma once

#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_string.h"

#define NSFilenamesPboardType LP_STR("NSFilenamesPboardType")
#define NSStringPboardType LP_STR("NSStringPboardType")
#define NSGeneralPboard LP_STR("Apple CFPasteboard general")
#define NSDragPboard LP_STR("Apple CFPasteboard drag")

class NSPasteboard : public NSObject {
  LP_OBJC_CLASS(NSPasteboard)
 public:
  static NSPasteboard* pasteboardWithName(NSString* name);
  static NSPasteboard* generalPasteboard() { return pasteboardWithName(NSGeneralPboard); }

  NSString* name() const { return name_.get(); }
  // Empties the pasteboard and declares the types it will hold; answers the
  // new change count. Only declared types can be set.
  NSInteger declareTypes(NSArray* types, NSObject* owner);
  Ref<NSArray> types() const;
  NSInteger changeCount() const { return changeCount_; }

  BOOL setPropertyList(NSObject* plist, NSString* type);
  NSObject* propertyListForType(const NSString* type) const;
  BOOL setString(NSString* string, NSString* type) { return setPropertyList(string, type); }
  NSString* stringForType(const NSString* type) const;

  explicit NSPasteboard(NSString* name);
  NSPasteboard() = default;

 private:
  Ref<NSString> name_;
  Ref<NSArray> declared_;
  Ref<NSMutableDictionary> contents_ = NSMutableDictionary::create();  // type -> property list
  NSInteger changeCount_ = 0;
};

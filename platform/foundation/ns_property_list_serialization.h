// NSPropertyListSerialization: reads property lists (XML and binary) into
// platform objects and writes them back (XML and binary).
//
// Values: dictionary (NSDictionary, string keys, in the file's order),
// array, string, integer and real (NSNumber), boolean (the shared
// kCFBooleanTrue/kCFBooleanFalse), data (NSData) and date (NSDate).
//
// Reading never throws and never crashes on bad bytes: malformed, truncated
// or hostile input (nesting deeper than 512 levels, more than a million
// objects after expansion, a binary dictionary key that is not a string)
// gives nil and, when asked for, a one-line reason. Strings that are not
// valid UTF-8 are repaired (U+FFFD). A keyed-archive UID reads as the
// dictionary {"CF$UID": n}, as the XML form writes it.
//
// Writing refuses, with a reason, what a property list cannot hold: objects
// of other classes, non-string keys, strings holding NUL, unsigned numbers
// above 2^63-1, dates more than 68 years from 2001 (the range of the file
// library's date field), and containers nested deeper than 512 levels (a
// container holding itself ends there). XML dates keep whole seconds.
#pragma once

#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_string.h"

enum NSPropertyListMutabilityOptions {
  NSPropertyListImmutable = 0,
  // Dictionaries and arrays come back as NSMutableDictionary/NSMutableArray.
  NSPropertyListMutableContainers = 1,
  // The same here: there are no mutable strings or data in this platform.
  NSPropertyListMutableContainersAndLeaves = 2,
};

enum NSPropertyListFormat {
  NSPropertyListOpenStepFormat = 1,
  NSPropertyListXMLFormat_v1_0 = 100,
  NSPropertyListBinaryFormat_v1_0 = 200,
};

class NSPropertyListSerialization final {
 public:
  NSPropertyListSerialization() = delete;

  static constexpr std::size_t kMaxDepth = 512;
  static constexpr std::size_t kMaxObjects = std::size_t(1) << 20;

  // The property list in data, or nil. formatOut receives the format that
  // was read; errorOut, when given, receives a reason on failure (and nil on
  // success).
  static Ref<NSObject> propertyListFromData(const NSData* data, NSPropertyListMutabilityOptions options,
                                            NSPropertyListFormat* formatOut, Ref<NSString>* errorOut);
  // The bytes of plist in format (XML or binary), or nil with a reason.
  static Ref<NSData> dataFromPropertyList(const NSObject* plist, NSPropertyListFormat format, Ref<NSString>* errorOut);
  // Whether plist holds only what a property list of that format can hold.
  static BOOL propertyListIsValidForFormat(const NSObject* plist, NSPropertyListFormat format);
};

// NSString: an immutable string, UTF-8 inside. length counts UTF-16 units,
// as the platform counts them. Strings compare by content and hash by it, so
// they serve as dictionary keys; the hash is computed once.
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/ns_object.h"

class NSArray;

using unichar = char16_t;

class NSString : public NSObject {
  LP_OBJC_CLASS(NSString)
 public:
  static Ref<NSString> create(std::string_view utf8);
  static Ref<NSString> stringWithUTF8String(const char* utf8) { return create(utf8 ? utf8 : ""); }
  // A string made from bytes that may not be UTF-8: invalid sequences become
  // U+FFFD, so what comes from a file or a window system is always valid.
  static Ref<NSString> fromBytes(std::string_view bytes);

  explicit NSString(std::string_view utf8);

  const std::string& str() const { return utf8_; }
  const char* UTF8String() const { return utf8_.c_str(); }
  std::string_view view() const { return utf8_; }
  NSUInteger length() const { return utf16Length_; }
  // The UTF-16 unit at an index; 0 beyond the end.
  unichar characterAtIndex(NSUInteger index) const;

  BOOL isEqualToString(const NSString* other) const;
  BOOL isEqualToString(std::string_view other) const { return utf8_ == other; }
  BOOL hasPrefix(const NSString* prefix) const;
  BOOL hasPrefix(std::string_view prefix) const;
  BOOL hasSuffix(const NSString* suffix) const;
  BOOL hasSuffix(std::string_view suffix) const;

  // Path operations, with '/' as separator, as the platform does them.
  Ref<NSString> stringByAppendingPathComponent(const NSString* component) const;
  Ref<NSString> stringByAppendingPathComponent(std::string_view component) const;
  Ref<NSString> stringByAppendingString(std::string_view tail) const;
  Ref<NSString> lastPathComponent() const;
  Ref<NSString> stringByDeletingLastPathComponent() const;
  Ref<NSString> pathExtension() const;
  Ref<NSString> stringByDeletingPathExtension() const;
  // "/a/b/" gives ("/", "a", "b"); "a//b" gives ("a", "b").
  Ref<NSArray> pathComponents() const;
  // Replaces every occurrence; an empty target changes nothing.
  Ref<NSString> stringByReplacingOccurrencesOfString(const NSString* target, const NSString* replacement) const;

  // Numeric readings of the text, as the platform makes them: leading
  // blanks skipped, then as much of a number as there is; 0 when none.
  int intValue() const;
  NSInteger integerValue() const;
  float floatValue() const;
  double doubleValue() const;
  // True for text starting with Y, y, T, t or a non-zero digit.
  BOOL boolValue() const;

  BOOL isEqual(const NSObject* other) const override;
  NSUInteger hash() const override { return hash_; }
  std::string descriptionString() const override { return utf8_; }

  // The hash a string with these UTF-8 bytes has, so that a dictionary can
  // look up a C string key without making a string object.
  static NSUInteger hashOf(std::string_view utf8);

 private:
  std::string utf8_;
  NSUInteger utf16Length_ = 0;
  NSUInteger hash_ = 0;
};

namespace lp {
// A string for a constant key, made once and kept for the life of the
// process: LP_STR("windowLevel").
NSString* internString(std::string_view utf8);
}  // namespace lp

#define LP_STR(literal)                                           \
  ([]() -> NSString* {                                            \
    static NSString* const lp_str_ = ::lp::internString(literal); \
    return lp_str_;                                               \
  }())

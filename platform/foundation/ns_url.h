// NSURL: an absolute URL (RFC 3986) held as its text and its parts.
//
// URLWithString takes only a complete URL: a scheme (a letter, then
// letters, digits, "+", "-" or "."), a colon, and the rest made of the
// characters a URL may hold, with every "%" starting a two-digit escape.
// Anything else (no scheme, a blank, a control character, a character
// outside ASCII, "<", ">", '"', "{", "}", "|", "\", "^", "`", a second "#",
// brackets outside the host, a port that is not a number) answers nil.
// fileURLWithPath makes a "file://" URL from a path, made absolute against
// the current folder, with a trailing "/" for a folder.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/ns_string.h"

class NSURL : public NSObject {
  LP_OBJC_CLASS(NSURL)
 public:
  static Ref<NSURL> URLWithString(const NSString* string);
  static Ref<NSURL> URLWithString(std::string_view string);
  // nil for a nil or empty path.
  static Ref<NSURL> fileURLWithPath(const NSString* path);
  static Ref<NSURL> fileURLWithPath(std::string_view path);

  NSURL() = default;

  // The whole URL as text.
  NSString* absoluteString() const { return absolute_.get(); }
  // The scheme as written ("https", "file").
  NSString* scheme() const { return scheme_.get(); }
  // The host, or nil when the URL has no authority part.
  NSString* host() const { return host_.get(); }
  // The path with escapes decoded and without a trailing "/" (except "/"
  // itself); empty when there is none.
  NSString* path() const { return path_.get(); }
  // Query and fragment as written (escapes kept), nil when absent.
  NSString* query() const { return query_.get(); }
  NSString* fragment() const { return fragment_.get(); }
  // The port, or -1 when none is given.
  NSInteger port() const { return port_; }
  BOOL isFileURL() const;
  Ref<NSString> lastPathComponent() const { return path_->lastPathComponent(); }

  BOOL isEqual(const NSObject* other) const override;
  NSUInteger hash() const override { return absolute_ ? absolute_->hash() : 0; }
  std::string descriptionString() const override { return absolute_ ? absolute_->str() : std::string(); }

 private:
  static Ref<NSURL> parse(std::string_view text);

  Ref<NSString> absolute_;
  Ref<NSString> scheme_;
  Ref<NSString> host_;
  Ref<NSString> path_;
  Ref<NSString> query_;
  Ref<NSString> fragment_;
  NSInteger port_ = -1;
};

// NSException: the platform's exception, with a name and a reason. It is
// raised as a C++ exception of type lp::Exception, which carries it; code
// that guards a platform call catches lp::Exception.
#pragma once

#include <exception>
#include <string>

#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_string.h"

class NSException : public NSObject {
  LP_OBJC_CLASS(NSException)
 public:
  static Ref<NSException> exceptionWithName(std::string_view name, std::string_view reason,
                                            NSDictionary* userInfo = nullptr);
  [[noreturn]] static void raise(std::string_view name, std::string_view reason);
  [[noreturn]] void raise();

  NSString* name() const { return name_.get(); }
  NSString* reason() const { return reason_.get(); }
  NSDictionary* userInfo() const { return userInfo_.get(); }
  std::string descriptionString() const override;

  NSException(Ref<NSString> name, Ref<NSString> reason, NSDictionary* userInfo);

 private:
  Ref<NSString> name_;
  Ref<NSString> reason_;
  Ref<NSDictionary> userInfo_;
};

namespace lp {
class Exception : public std::exception {
 public:
  explicit Exception(Ref<NSException> e);
  NSException* exception() const { return exception_.get(); }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  Ref<NSException> exception_;
  std::string what_;
};
}  // namespace lp

#include "platform/foundation/ns_exception.h"

#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSException, NSObject)

NSException::NSException(Ref<NSString> name, Ref<NSString> reason, NSDictionary* userInfo)
    : name_(std::move(name)), reason_(std::move(reason)), userInfo_(userInfo) {}

Ref<NSException> NSException::exceptionWithName(std::string_view name, std::string_view reason,
                                                NSDictionary* userInfo) {
  return makeRef<NSException>(NSString::create(name), NSString::create(reason), userInfo);
}

void NSException::raise(std::string_view name, std::string_view reason) { exceptionWithName(name, reason)->raise(); }

void NSException::raise() { throw lp::Exception(Ref<NSException>(this)); }

std::string NSException::descriptionString() const { return name_->str() + ": " + reason_->str(); }

lp::Exception::Exception(Ref<NSException> e) : exception_(std::move(e)), what_(exception_->descriptionString()) {}

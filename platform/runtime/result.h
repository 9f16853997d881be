// A value, or a one-line reason why there is none: what a fallible step
// answers (docs/architecture.md, "Error styles"). The reason names its
// subsystem ("ISF: ...", "image: ..."); a shader's compile log may follow
// on the lines after it. Asking a failure for its value is a programmer's
// mistake and asserts in every build.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/runtime/lp_assert.h"

namespace lp {

struct Failure {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : error_(std::move(failure.message)) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  T& value() {
    LP_ASSERT(ok(), "Result::value() called on a failure");
    return *value_;
  }
  const T& value() const {
    LP_ASSERT(ok(), "Result::value() called on a failure");
    return *value_;
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }

  // Empty when ok().
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

// A step that makes no value: success, or the reason it failed.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : error_(std::move(failure.message)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }

  // Empty when ok().
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  bool failed_ = false;
};

}  // namespace lp

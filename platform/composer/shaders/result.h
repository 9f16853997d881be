// A value or a one-line reason why there is none. The shader core reports
// bad input to its callers this way and never throws.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace lp::shaders {

// The reason a step failed, in one line that names the subsystem
// ("ISF: ...", "JSON: ...", "GL: ..."); a shader's compile log may follow
// on the lines after it.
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

    T& value()
    {
        assert(ok() && "Result::value() called on a failure");
        return *value_;
    }
    const T& value() const
    {
        assert(ok() && "Result::value() called on a failure");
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

} // namespace lp::shaders

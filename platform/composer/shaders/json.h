// A small JSON reader for shader headers.
//
// Objects keep their keys in file order (a shader's INPUTS are shown in the
// order written). The reader is lenient about what hand-written headers
// contain: trailing commas, // and /* */ comments, a leading '+' or a bare
// '.5' in numbers, raw control characters and unknown escapes in strings.
// Nesting is limited so that hostile input cannot exhaust the stack.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/composer/shaders/result.h"

namespace lp::shaders {

class JsonValue {
public:
    enum class Type { Null, Bool, Number, String, Array, Object };
    using Array = std::vector<JsonValue>;
    using Member = std::pair<std::string, JsonValue>;
    using Object = std::vector<Member>;

    JsonValue() = default;
    explicit JsonValue(bool value) : data_(value) {}
    explicit JsonValue(double value) : data_(value) {}
    explicit JsonValue(std::string value) : data_(std::move(value)) {}
    explicit JsonValue(Array value) : data_(std::move(value)) {}
    explicit JsonValue(Object value) : data_(std::move(value)) {}

    Type type() const { return static_cast<Type>(data_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const { return type() == Type::Number; }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isObject() const { return type() == Type::Object; }

    // Each accessor asserts the type; check it first.
    bool asBool() const { return std::get<bool>(data_); }
    double asNumber() const { return std::get<double>(data_); }
    const std::string& asString() const { return std::get<std::string>(data_); }
    const Array& asArray() const { return std::get<Array>(data_); }
    const Object& asObject() const { return std::get<Object>(data_); }

    // The member named `key` of an object (the last one when a key repeats),
    // or nullptr when this is no object or has no such member.
    const JsonValue* find(std::string_view key) const;

private:
    std::variant<std::nullptr_t, bool, double, std::string, Array, Object> data_{nullptr};
};

struct JsonLimits {
    int maxDepth = 64;
};

// Parses one JSON document that fills `text` (whitespace and comments may
// surround it). Errors read "JSON: <what> at line L, column C".
Result<JsonValue> parseJson(std::string_view text, JsonLimits limits = {});

// Parses one value starting at `offset` in `text` and sets `*end` to just
// past it. Positions in errors count from the start of `text`, so a header
// embedded in a larger file reports the file's own lines.
Result<JsonValue> parseJsonValueAt(std::string_view text, std::size_t offset, std::size_t* end,
                                   JsonLimits limits = {});

} // namespace lp::shaders

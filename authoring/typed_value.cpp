#include "authoring/typed_value.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "authoring/source_error.h"

namespace lp::authoring {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Counts the digits from `at` on and moves `at` past them.
std::size_t skipDigits(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && isDigit(text[at])) ++at;
  return at - start;
}

enum class Shape { Text, Integer, Decimal };

// The literal's shape, read strictly: the whole text or nothing.
Shape shapeOf(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const std::size_t whole = skipDigits(text, at);
  bool decimal = false;
  std::size_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    fraction = skipDigits(text, at);
    decimal = true;
  }
  if (whole == 0 && fraction == 0) return Shape::Text;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (skipDigits(text, at) == 0) return Shape::Text;
    decimal = true;
  }
  if (at != text.size()) return Shape::Text;
  return decimal ? Shape::Decimal : Shape::Integer;
}

}  // namespace

Assignment parseAssignment(std::string_view text, std::string_view option) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    throw UsageError(std::string(option) + " wants KEY=VALUE, not \"" + std::string(text) + "\"");
  }
  if (eq == 0) throw UsageError(std::string(option) + " \"" + std::string(text) + "\" has no key before '='");
  return {std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))};
}

Ref<NSObject> typedValue(std::string_view text) {
  if (text == "true") return NSNumber::numberWithBool(YES);
  if (text == "false") return NSNumber::numberWithBool(NO);
  // from_chars takes no leading '+'.
  const std::string_view digits = (!text.empty() && text.front() == '+') ? text.substr(1) : text;
  switch (shapeOf(text)) {
    case Shape::Integer: {
      long long value = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (ec != std::errc() || end != digits.data() + digits.size()) {
        throw UsageError("the integer " + std::string(text) + " does not fit in 64 bits");
      }
      return NSNumber::numberWithLongLong(value);
    }
    case Shape::Decimal: {
      double value = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (ec != std::errc() || end != digits.data() + digits.size()) {
        throw UsageError("the number " + std::string(text) + " is out of range");
      }
      return NSNumber::numberWithDouble(value);
    }
    case Shape::Text:
      break;
  }
  return NSString::create(text);
}

}  // namespace lp::authoring

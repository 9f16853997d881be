// The values of --set, --set-string and --info: "KEY=VALUE" split at the
// first '=', and the text typed the way a person writing a command line
// means it. A property list cannot say "this is a number" on a command
// line, so the literal's shape decides.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_string.h"

namespace lp::authoring {

struct Assignment {
  std::string key;
  std::string value;
};

// Splits "KEY=VALUE" at the first '='; the value may be empty and may hold
// further '='. Raises UsageError naming `option` when there is no '=' or the
// key is empty.
Assignment parseAssignment(std::string_view text, std::string_view option);

// "true" and "false" become booleans, an integer literal ([+-]digits) a
// 64-bit integer, a decimal literal ([+-]digits.digits, .5, 5., with an
// optional exponent, or digits with an exponent) a real, and anything else
// (including "inf", "0x10", " 1") the text as a string. An integer literal
// that does not fit in 64 bits raises UsageError rather than turning into
// something the user did not write.
Ref<NSObject> typedValue(std::string_view text);

}  // namespace lp::authoring

// printf-style formatting with the platform's object conversion: "%@"
// writes an object's descriptionString(), "(null)" for nil. Every other
// conversion is printf's own (flags, width, precision, '*' and length
// modifiers included); "%n" writes nothing, and an unknown conversion is
// copied as it stands.
#pragma once

#include <cstdarg>
#include <string>

namespace lp {

std::string formatString(const char* format, ...);
std::string formatStringV(const char* format, va_list args);

}  // namespace lp

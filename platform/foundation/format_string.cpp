#include "platform/foundation/format_string.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/runtime/ns_object.h"

namespace lp {

namespace {

// snprintf of one conversion with one argument, into out.
template <class T>
void appendOne(std::string& out, const std::string& directive, T value) {
  char small[128];
  const int n = std::snprintf(small, sizeof small, directive.c_str(), value);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), directive.c_str(), value);
  out.append(big.data(), static_cast<std::size_t>(n));
}

}  // namespace

std::string formatStringV(const char* format, va_list args) {
  std::string out;
  if (!format) return out;
  va_list ap;
  va_copy(ap, args);
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      const char* next = std::strchr(p, '%');
      const std::size_t n = next ? static_cast<std::size_t>(next - p) : std::strlen(p);
      out.append(p, n);
      p += n;
      continue;
    }
    const char* start = p++;
    std::string directive = "%";
    while (*p && std::strchr("-+ #0'", *p)) directive += *p++;
    if (*p == '*') {
      directive += std::to_string(va_arg(ap, int));
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') directive += *p++;
    }
    if (*p == '.') {
      directive += *p++;
      if (*p == '*') {
        directive += std::to_string(va_arg(ap, int));
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') directive += *p++;
      }
    }
    std::string length;
    while (*p && std::strchr("hlqjztL", *p)) length += *p++;
    const char conv = *p;
    if (!conv) {
      out.append(start);  // a lone '%' at the end
      break;
    }
    ++p;
    const bool isLong = length == "l";
    const bool isLongLong = length == "ll" || length == "q";
    switch (conv) {
      case '%':
        out += '%';
        break;
      case '@': {
        const auto* obj = va_arg(ap, const NSObject*);
        appendOne(out, directive + "s", obj ? obj->descriptionString().c_str() : "(null)");
        break;
      }
      case 'd':
      case 'i':
        if (isLongLong) {
          appendOne(out, directive + "ll" + conv, va_arg(ap, long long));
        } else if (isLong) {
          appendOne(out, directive + "l" + conv, va_arg(ap, long));
        } else if (length == "j") {
          appendOne(out, directive + "j" + conv, va_arg(ap, std::intmax_t));
        } else if (length == "z" || length == "t") {
          appendOne(out, directive + "t" + conv, va_arg(ap, std::ptrdiff_t));
        } else {
          appendOne(out, directive + length + conv, va_arg(ap, int));  // h and hh convert inside printf
        }
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        if (isLongLong) {
          appendOne(out, directive + "ll" + conv, va_arg(ap, unsigned long long));
        } else if (isLong) {
          appendOne(out, directive + "l" + conv, va_arg(ap, unsigned long));
        } else if (length == "j") {
          appendOne(out, directive + "j" + conv, va_arg(ap, std::uintmax_t));
        } else if (length == "z" || length == "t") {
          appendOne(out, directive + "z" + conv, va_arg(ap, std::size_t));
        } else {
          appendOne(out, directive + length + conv, va_arg(ap, unsigned int));
        }
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (length == "L") {
          appendOne(out, directive + "L" + conv, va_arg(ap, long double));
        } else {
          appendOne(out, directive + conv, va_arg(ap, double));
        }
        break;
      case 'c':
        if (isLong) {
          appendOne(out, directive + "lc", static_cast<std::wint_t>(va_arg(ap, std::wint_t)));
        } else {
          appendOne(out, directive + "c", va_arg(ap, int));
        }
        break;
      case 's':
        if (isLong) {
          const auto* ws = va_arg(ap, const wchar_t*);
          appendOne(out, directive + "ls", ws ? ws : L"(null)");
        } else {
          const char* s = va_arg(ap, const char*);
          appendOne(out, directive + "s", s ? s : "(null)");
        }
        break;
      case 'p':
        appendOne(out, directive + "p", va_arg(ap, void*));
        break;
      case 'n':
        // Writing through an argument is a way to corrupt memory from a
        // format string; the pointer is taken and nothing is written.
        (void)va_arg(ap, void*);
        break;
      default:
        out.append(start, static_cast<std::size_t>(p - start));
        break;
    }
  }
  va_end(ap);
  return out;
}

std::string formatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = formatStringV(format, args);
  va_end(args);
  return s;
}

}  // namespace lp

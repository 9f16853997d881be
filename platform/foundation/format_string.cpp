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

// One directive after its '%': flags, width and precision (a '*' taken
// from the arguments as its number) and the length modifier.
struct Directive {
  std::string piece = "%";
  std::string length;
};

// Reads the digits of a width or precision, or a '*' from the arguments.
void readCount(const char*& p, std::string& piece, va_list* ap) {
  if (*p == '*') {
    piece += std::to_string(va_arg(*ap, int));
    ++p;
  } else {
    while (*p >= '0' && *p <= '9') piece += *p++;
  }
}

// Reads a directive from just after its '%'; leaves p on the conversion.
Directive readDirective(const char*& p, va_list* ap) {
  Directive d;
  while (*p && std::strchr("-+ #0'", *p)) d.piece += *p++;
  readCount(p, d.piece, ap);
  if (*p == '.') {
    d.piece += *p++;
    readCount(p, d.piece, ap);
  }
  while (*p && std::strchr("hlqjztL", *p)) d.length += *p++;
  return d;
}

// Appends one conversion, taking its argument. false for a conversion
// character it does not know, which takes no argument.
bool appendConversion(std::string& out, const Directive& d, char conv, va_list* ap) {
  const bool isLong = d.length == "l";
  const bool isLongLong = d.length == "ll" || d.length == "q";
  switch (conv) {
    case '%':
      out += '%';
      break;
    case '@': {
      const auto* obj = va_arg(*ap, const NSObject*);
      appendOne(out, d.piece + "s", obj ? obj->descriptionString().c_str() : "(null)");
      break;
    }
    case 'd':
    case 'i':
      if (isLongLong) {
        appendOne(out, d.piece + "ll" + conv, va_arg(*ap, long long));
      } else if (isLong) {
        appendOne(out, d.piece + "l" + conv, va_arg(*ap, long));
      } else if (d.length == "j") {
        appendOne(out, d.piece + "j" + conv, va_arg(*ap, std::intmax_t));
      } else if (d.length == "z" || d.length == "t") {
        appendOne(out, d.piece + "t" + conv, va_arg(*ap, std::ptrdiff_t));
      } else {
        appendOne(out, d.piece + d.length + conv, va_arg(*ap, int));  // h and hh convert inside printf
      }
      break;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      if (isLongLong) {
        appendOne(out, d.piece + "ll" + conv, va_arg(*ap, unsigned long long));
      } else if (isLong) {
        appendOne(out, d.piece + "l" + conv, va_arg(*ap, unsigned long));
      } else if (d.length == "j") {
        appendOne(out, d.piece + "j" + conv, va_arg(*ap, std::uintmax_t));
      } else if (d.length == "z" || d.length == "t") {
        appendOne(out, d.piece + "z" + conv, va_arg(*ap, std::size_t));
      } else {
        appendOne(out, d.piece + d.length + conv, va_arg(*ap, unsigned int));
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
      if (d.length == "L") {
        appendOne(out, d.piece + "L" + conv, va_arg(*ap, long double));
      } else {
        appendOne(out, d.piece + conv, va_arg(*ap, double));
      }
      break;
    case 'c':
      if (isLong) {
        appendOne(out, d.piece + "lc", static_cast<std::wint_t>(va_arg(*ap, std::wint_t)));
      } else {
        appendOne(out, d.piece + "c", va_arg(*ap, int));
      }
      break;
    case 's':
      if (isLong) {
        const auto* ws = va_arg(*ap, const wchar_t*);
        appendOne(out, d.piece + "ls", ws ? ws : L"(null)");
      } else {
        const char* s = va_arg(*ap, const char*);
        appendOne(out, d.piece + "s", s ? s : "(null)");
      }
      break;
    case 'p':
      appendOne(out, d.piece + "p", va_arg(*ap, void*));
      break;
    case 'n':
      // Writing through an argument is a way to corrupt memory from a
      // format string; the pointer is taken and nothing is written.
      (void)va_arg(*ap, void*);
      break;
    default:
      return false;
  }
  return true;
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
    const Directive directive = readDirective(p, &ap);
    const char conv = *p;
    if (!conv) {
      out.append(start);  // a lone '%' at the end
      break;
    }
    ++p;
    if (!appendConversion(out, directive, conv, &ap)) out.append(start, static_cast<std::size_t>(p - start));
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

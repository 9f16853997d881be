#include "platform/foundation/strings_file.h"

#include "platform/foundation/utf8.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace lp {

namespace {

// The text as UTF-8, decoding UTF-16 when a byte-order mark says so.
std::string asUtf8(const NSData* data) {
  const std::uint8_t* b = data->bytes();
  const std::size_t n = data->length();
  if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    const bool little = b[0] == 0xFF;
    std::string out;
    auto unit = [&](std::size_t i) -> std::uint32_t {
      return little ? (b[i] | (b[i + 1] << 8)) : ((b[i] << 8) | b[i + 1]);
    };
    for (std::size_t i = 2; i + 1 < n; i += 2) {
      std::uint32_t u = unit(i);
      if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n) {
        const std::uint32_t low = unit(i + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        }
      }
      appendUtf8(out, u);
    }
    return out;
  }
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return std::string(data->view().substr(3));
  return std::string(data->view());
}

class Parser {
 public:
  explicit Parser(std::string text) : s_(std::move(text)) {}

  Ref<NSDictionary> run(Ref<NSString>* errorOut) {
    auto table = NSMutableDictionary::create();
    for (;;) {
      if (!skipBlank()) return fail(errorOut, "an unclosed comment");
      if (i_ == s_.size()) break;
      std::string key, value;
      if (!string(key)) return fail(errorOut, "a key was expected");
      if (!skipBlank()) return fail(errorOut, "an unclosed comment");
      if (i_ < s_.size() && s_[i_] == '=') {
        ++i_;
        if (!skipBlank()) return fail(errorOut, "an unclosed comment");
        if (!string(value)) return fail(errorOut, "a value was expected after '='");
        if (!skipBlank()) return fail(errorOut, "an unclosed comment");
      } else {
        value = key;
      }
      if (i_ < s_.size() && s_[i_] == ';') {
        ++i_;
      } else if (i_ < s_.size()) {
        return fail(errorOut, "';' was expected");
      }
      table->setObject(NSString::fromBytes(value), NSString::fromBytes(key));
    }
    return table->copy();
  }

 private:
  Ref<NSDictionary> fail(Ref<NSString>* errorOut, const char* what) {
    if (errorOut) {
      std::size_t line = 1;
      for (std::size_t k = 0; k < i_ && k < s_.size(); ++k) line += s_[k] == '\n';
      *errorOut = NSString::create("strings file, line " + std::to_string(line) + ": " + what);
    }
    return nullptr;
  }

  // Skips blanks and comments; false inside an unclosed comment.
  bool skipBlank() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++i_;
      } else if (s_.compare(i_, 2, "//") == 0) {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (s_.compare(i_, 2, "/*") == 0) {
        const std::size_t end = s_.find("*/", i_ + 2);
        if (end == std::string::npos) return false;
        i_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  static bool isBare(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("_$.:/-", c) != nullptr);
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool string(std::string& out) {
    if (i_ >= s_.size()) return false;
    if (s_[i_] != '"') {
      const std::size_t start = i_;
      while (i_ < s_.size() && isBare(s_[i_])) ++i_;
      out = s_.substr(start, i_ - start);
      return i_ > start;
    }
    ++i_;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      c = s_[i_++];
      switch (c) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'a':
          out += '\a';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'v':
          out += '\v';
          break;
        case 'u':
        case 'U': {
          std::uint32_t cp = 0;
          int digits = 0;
          while (digits < 4 && i_ < s_.size() && hexValue(s_[i_]) >= 0) {
            cp = cp * 16 + static_cast<std::uint32_t>(hexValue(s_[i_++]));
            ++digits;
          }
          if (digits == 0) return false;
          // A surrogate pair written as two escapes.
          if (cp >= 0xD800 && cp <= 0xDBFF && i_ + 6 <= s_.size() && s_[i_] == '\\' &&
              (s_[i_ + 1] == 'u' || s_[i_ + 1] == 'U')) {
            std::uint32_t low = 0;
            bool ok = true;
            for (std::size_t k = i_ + 2; k < i_ + 6; ++k) {
              const int h = hexValue(s_[k]);
              if (h < 0) ok = false;
              low = low * 16 + static_cast<std::uint32_t>(h < 0 ? 0 : h);
            }
            if (ok && low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
              i_ += 6;
            }
          }
          appendUtf8(out, cp);
          break;
        }
        default:
          if (c >= '0' && c <= '7') {
            std::uint32_t v = static_cast<std::uint32_t>(c - '0');
            for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k) {
              v = v * 8 + static_cast<std::uint32_t>(s_[i_++] - '0');
            }
            appendUtf8(out, v);
          } else {
            out += c;  // \" \\ \' and any other character stand for themselves
          }
          break;
      }
    }
    if (i_ >= s_.size()) return false;  // no closing quote
    ++i_;
    return true;
  }

  std::string s_;
  std::size_t i_ = 0;
};

}  // namespace

Ref<NSDictionary> parseStringsFile(const NSData* data, Ref<NSString>* errorOut) {
  if (errorOut) *errorOut = nullptr;
  if (!data) {
    if (errorOut) *errorOut = NSString::create("strings file: no data");
    return nullptr;
  }
  return Parser(asUtf8(data)).run(errorOut);
}

}  // namespace lp

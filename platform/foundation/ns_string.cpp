#include "platform/foundation/ns_string.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "platform/foundation/ns_array.h"
#include "platform/foundation/utf8.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSString, NSObject)

namespace {

// Decodes one UTF-8 sequence at s[i]; answers the code point and advances i,
// or answers -1 (and advances by one byte) for an invalid sequence.
long decodeOne(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra;
  long cp;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    ++i;
    return -1;
  }
  if (i + extra >= s.size()) {
    ++i;
    return -1;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  static const long minimum[] = {0, 0x80, 0x800, 0x10000};
  if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += extra + 1;
  return cp;
}

bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (decodeOne(s, i) < 0) return false;
  }
  return true;
}

std::string_view leadingNumberText(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  return std::string_view(s).substr(i);
}

}  // namespace

Ref<NSString> NSString::create(std::string_view utf8) { return makeRef<NSString>(utf8); }

Ref<NSString> NSString::fromBytes(std::string_view bytes) {
  if (isValidUtf8(bytes)) return create(bytes);
  std::string fixed;
  for (std::size_t i = 0; i < bytes.size();) {
    long cp = decodeOne(bytes, i);
    lp::appendUtf8(fixed, cp < 0 ? 0xFFFDu : static_cast<std::uint32_t>(cp));
  }
  return create(fixed);
}

NSString::NSString(std::string_view utf8) : utf8_(utf8) {
  // Invalid input is repaired so that every string holds valid UTF-8.
  if (!isValidUtf8(utf8_)) {
    std::string fixed;
    for (std::size_t i = 0; i < utf8.size();) {
      long cp = decodeOne(utf8, i);
      lp::appendUtf8(fixed, cp < 0 ? 0xFFFDu : static_cast<std::uint32_t>(cp));
    }
    utf8_ = std::move(fixed);
  }
  for (std::size_t i = 0; i < utf8_.size();) {
    long cp = decodeOne(utf8_, i);
    utf16Length_ += cp >= 0x10000 ? 2 : 1;
  }
  hash_ = hashOf(utf8_);
}

NSUInteger NSString::hashOf(std::string_view utf8) {
  // FNV-1a: cheap for the short keys of every frame.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : utf8) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return static_cast<NSUInteger>(h);
}

unichar NSString::characterAtIndex(NSUInteger index) const {
  NSUInteger unit = 0;
  for (std::size_t i = 0; i < utf8_.size();) {
    long cp = decodeOne(utf8_, i);
    if (cp >= 0x10000) {
      const long v = cp - 0x10000;
      if (unit == index) return static_cast<unichar>(0xD800 + (v >> 10));
      if (unit + 1 == index) return static_cast<unichar>(0xDC00 + (v & 0x3FF));
      unit += 2;
    } else {
      if (unit == index) return static_cast<unichar>(cp);
      unit += 1;
    }
  }
  return 0;
}

BOOL NSString::isEqualToString(const NSString* other) const {
  return other && (other == this || (other->hash_ == hash_ && other->utf8_ == utf8_));
}

BOOL NSString::isEqual(const NSObject* other) const { return isEqualToString(dynamic_cast<const NSString*>(other)); }

BOOL NSString::hasPrefix(const NSString* prefix) const { return prefix && hasPrefix(prefix->view()); }
BOOL NSString::hasPrefix(std::string_view prefix) const {
  // The platform answers NO for an empty prefix.
  return !prefix.empty() && std::string_view(utf8_).substr(0, prefix.size()) == prefix;
}
BOOL NSString::hasSuffix(const NSString* suffix) const { return suffix && hasSuffix(suffix->view()); }
BOOL NSString::hasSuffix(std::string_view suffix) const {
  return !suffix.empty() && utf8_.size() >= suffix.size() &&
         std::string_view(utf8_).substr(utf8_.size() - suffix.size()) == suffix;
}

Ref<NSString> NSString::stringByAppendingPathComponent(const NSString* component) const {
  return stringByAppendingPathComponent(component ? component->view() : std::string_view());
}

Ref<NSString> NSString::stringByAppendingPathComponent(std::string_view component) const {
  std::string base = utf8_;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string_view tail = component;
  while (!tail.empty() && tail.front() == '/') tail.remove_prefix(1);
  while (!tail.empty() && tail.back() == '/') tail.remove_suffix(1);
  if (tail.empty()) return create(base);
  if (base.empty()) return create(tail);
  if (base != "/") base += '/';
  base += tail;
  return create(base);
}

Ref<NSString> NSString::stringByAppendingString(std::string_view tail) const {
  return create(utf8_ + std::string(tail));
}

Ref<NSString> NSString::lastPathComponent() const {
  std::string_view s = utf8_;
  while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
  if (s == "/") return create("/");
  const auto slash = s.rfind('/');
  return create(slash == std::string_view::npos ? s : s.substr(slash + 1));
}

Ref<NSString> NSString::stringByDeletingLastPathComponent() const {
  std::string_view s = utf8_;
  while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
  const auto slash = s.rfind('/');
  if (slash == std::string_view::npos) return create("");
  if (slash == 0) return create("/");
  return create(s.substr(0, slash));
}

Ref<NSString> NSString::pathExtension() const {
  Ref<NSString> last = lastPathComponent();
  const auto dot = last->utf8_.rfind('.');
  if (dot == std::string::npos || dot == 0) return create("");
  return create(std::string_view(last->utf8_).substr(dot + 1));
}

Ref<NSString> NSString::stringByDeletingPathExtension() const {
  Ref<NSString> ext = pathExtension();
  if (ext->utf8_.empty()) return Ref<NSString>(const_cast<NSString*>(this));
  std::string s = utf8_;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return create(s.substr(0, s.size() - ext->utf8_.size() - 1));
}

Ref<NSArray> NSString::pathComponents() const {
  auto parts = NSMutableArray::create();
  std::string_view s = utf8_;
  if (!s.empty() && s.front() == '/') parts->addObject(create("/"));
  std::size_t start = 0;
  while (start < s.size()) {
    auto end = s.find('/', start);
    if (end == std::string_view::npos) end = s.size();
    if (end > start) parts->addObject(create(s.substr(start, end - start)));
    start = end + 1;
  }
  return parts;
}

Ref<NSString> NSString::stringByReplacingOccurrencesOfString(const NSString* target,
                                                             const NSString* replacement) const {
  if (!target || target->utf8_.empty()) return Ref<NSString>(const_cast<NSString*>(this));
  const std::string& from = target->utf8_;
  const std::string to = replacement ? replacement->utf8_ : std::string();
  std::string out;
  std::size_t pos = 0;
  while (true) {
    auto hit = utf8_.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(utf8_, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(utf8_, pos, std::string::npos);
  return create(out);
}

NSInteger NSString::integerValue() const {
  std::string text(leadingNumberText(utf8_));
  errno = 0;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<NSInteger>(v);
}

int NSString::intValue() const {
  const NSInteger v = integerValue();
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

double NSString::doubleValue() const {
  std::string text(leadingNumberText(utf8_));
  // Only plain decimal notation: "nan", "inf" and hexadecimal are not numbers here.
  if (text.empty()) return 0.0;
  std::size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  if (i >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) return 0.0;
  if (text.size() > i + 1 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) return 0.0;
  double v = std::strtod(text.c_str(), nullptr);
  return std::isfinite(v) ? v : (v > 0 ? HUGE_VAL : -HUGE_VAL);
}

float NSString::floatValue() const { return static_cast<float>(doubleValue()); }

BOOL NSString::boolValue() const {
  std::string_view t = leadingNumberText(utf8_);
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  while (!t.empty() && t[0] == '0') t.remove_prefix(1);
  if (t.empty()) return NO;
  const char c = t[0];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

namespace lp {
NSString* internString(std::string_view utf8) {
  static std::mutex mutex;
  static auto* table = new std::unordered_map<std::string, NSString*>;
  std::lock_guard lock(mutex);
  auto it = table->find(std::string(utf8));
  if (it != table->end()) return it->second;
  // Kept for the life of the process, like the platform's constant strings.
  auto* s = new NSString(utf8);
  table->emplace(std::string(utf8), s);
  return s;
}
}  // namespace lp

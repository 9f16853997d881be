#include "platform/foundation/ns_url.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <optional>

#include "platform/foundation/ns_file_manager.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSURL, NSObject)

namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Unreserved, general and sub-delimiters: every character a URL may hold
// as it stands.
bool isUrlCharacter(char c) {
  return isAlpha(c) || isDigit(c) || (c != '\0' && std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr);
}

// Characters a file path keeps unescaped in a file URL.
bool keptInPath(char c) {
  return isAlpha(c) || isDigit(c) || (c != '\0' && std::strchr("-._~/!$&'()*+,;=:@", c) != nullptr);
}

std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2])) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string percentEncodePath(std::string_view s) {
  static const char* const digits = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    if (keptInPath(c)) {
      out += c;
    } else {
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 0x0F];
    }
  }
  return out;
}

// The length of text's scheme, the part before its first ':'; 0 when there
// is none or it is not a letter followed by letters, digits, '+', '-', '.'.
std::size_t schemeLength(std::string_view text) {
  std::size_t colon = 0;
  while (colon < text.size() && text[colon] != ':') {
    const char c = text[colon];
    if (!(isAlpha(c) || (colon > 0 && (isDigit(c) || c == '+' || c == '-' || c == '.')))) return 0;
    ++colon;
  }
  return colon == text.size() ? 0 : colon;
}

// Whether what follows the scheme holds only URL characters, whole escapes
// and at most one fragment mark.
bool wellFormedRest(std::string_view rest) {
  bool sawHash = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '%') {
      if (i + 2 >= rest.size() || !isHex(rest[i + 1]) || !isHex(rest[i + 2])) return false;
      i += 2;
      continue;
    }
    if (!isUrlCharacter(c)) return false;
    if (c == '#') {
      if (sawHash) return false;
      sawHash = true;
    }
  }
  return true;
}

struct Authority {
  std::string_view host;  // still escaped; an IPv6 address keeps its brackets
  std::optional<NSInteger> port;
};

// The host and port of an authority, after any user information; nothing
// for a malformed one (brackets out of place, a port that is no number up
// to 65535).
std::optional<Authority> readAuthority(std::string_view authority) {
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    if (authority.substr(0, at).find_first_of("[]") != std::string_view::npos) return std::nullopt;
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    port = authority.substr(close + 1);
    if (!port.empty() && port.front() != ':') return std::nullopt;
  } else if (const std::size_t c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c);
  }
  const bool bracketed = !host.empty() && host.front() == '[';
  if (host.find_first_of("[]", bracketed ? 1 : 0) != (bracketed ? host.size() - 1 : std::string_view::npos)) {
    return std::nullopt;
  }
  Authority out{host, std::nullopt};
  if (!port.empty()) {
    port.remove_prefix(1);  // the ':'
    if (port.size() > 5) return std::nullopt;
    NSInteger n = 0;
    for (char c : port) {
      if (!isDigit(c)) return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n > 65535) return std::nullopt;
    if (!port.empty()) out.port = n;
  }
  return out;
}

}  // namespace

Ref<NSURL> NSURL::URLWithString(const NSString* string) { return string ? parse(string->view()) : nullptr; }

Ref<NSURL> NSURL::URLWithString(std::string_view string) { return parse(string); }

Ref<NSURL> NSURL::parse(std::string_view text) {
  const std::size_t colon = schemeLength(text);
  if (colon == 0 || !wellFormedRest(text.substr(colon + 1))) return nullptr;

  auto url = makeRef<NSURL>();
  url->absolute_ = NSString::create(text);
  url->scheme_ = NSString::create(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url->fragment_ = NSString::create(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
    url->query_ = NSString::create(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  std::string_view path = rest;
  if (rest.substr(0, 2) == "//") {
    const std::size_t end = rest.find('/', 2);
    const std::optional<Authority> authority =
        readAuthority(rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2));
    if (!authority) return nullptr;
    path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (authority->port) url->port_ = *authority->port;
    url->host_ = NSString::fromBytes(percentDecode(authority->host));
  }
  if (path.find_first_of("[]") != std::string_view::npos) return nullptr;
  std::string decoded = percentDecode(path);
  while (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
  url->path_ = NSString::fromBytes(decoded);
  return url;
}

Ref<NSURL> NSURL::fileURLWithPath(const NSString* path) { return path ? fileURLWithPath(path->view()) : nullptr; }

Ref<NSURL> NSURL::fileURLWithPath(std::string_view path) {
  if (path.empty()) return nullptr;
  std::string absolute(path);
  if (absolute.front() != '/') {
    std::string cwd = NSFileManager::defaultManager()->currentDirectoryPath()->str();
    if (cwd.empty() || cwd.back() != '/') cwd += '/';
    absolute = cwd + absolute;
  }
  struct stat st {};
  const bool folder = absolute.back() == '/' || (::stat(absolute.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  std::string plain = absolute;
  while (plain.size() > 1 && plain.back() == '/') plain.pop_back();

  auto url = makeRef<NSURL>();
  std::string text = "file://" + percentEncodePath(plain);
  if (folder && plain != "/") text += '/';
  url->absolute_ = NSString::fromBytes(text);
  url->scheme_ = NSString::create("file");
  url->host_ = NSString::create("");
  url->path_ = NSString::fromBytes(plain);
  return url;
}

BOOL NSURL::isFileURL() const { return scheme_ && ::strcasecmp(scheme_->UTF8String(), "file") == 0; }

BOOL NSURL::isEqual(const NSObject* other) const {
  auto* o = dynamic_cast<const NSURL*>(other);
  return o && o->absolute_ && absolute_ && o->absolute_->isEqual(absolute_.get());
}

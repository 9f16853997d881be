#include "platform/backends/sdl/file_uri_list.h"

namespace lp::sdl {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != prefix[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> localFilePath(std::string_view uri) {
  if (!startsWithNoCase(uri, "file:")) {
    return std::nullopt;
  }
  std::string_view rest = uri.substr(5);
  if (rest.substr(0, 2) == "//") {
    const std::size_t slash = rest.find('/', 2);
    if (slash == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view host = rest.substr(2, slash - 2);
    if (!host.empty() && !(host.size() == 9 && startsWithNoCase(host, "localhost"))) {
      return std::nullopt;
    }
    rest = rest.substr(slash);
  }
  if (rest.empty() || rest.front() != '/') {
    return std::nullopt;
  }
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '#' || c == '?') {
      return std::nullopt;  // a fragment or query names no file
    }
    if (c != '%') {
      path.push_back(c);
      continue;
    }
    const int hi = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
    const int lo = hi >= 0 ? hexValue(rest[i + 2]) : -1;
    if (lo < 0 || (hi == 0 && lo == 0)) {
      return std::nullopt;
    }
    path.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return path;
}

std::vector<std::string> localFilesOfUriList(std::string_view list) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\n', start);
    if (end == std::string_view::npos) {
      end = list.size();
    }
    std::string_view line = list.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (!line.empty() && line.front() != '#') {
      if (auto path = localFilePath(line)) {
        paths.push_back(std::move(*path));
      }
    }
    start = end + 1;
  }
  return paths;
}

}  // namespace lp::sdl

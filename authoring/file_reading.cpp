#include "authoring/file_reading.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/foundation/ns_string.h"
#include "authoring/source_error.h"

namespace lp::authoring {

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

std::vector<std::uint8_t> readWholeFile(const std::string& path, std::string_view what) {
  const std::string prefix = "cannot read " + std::string(what) + " " + path + ": ";
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw SourceError(prefix + "it is a folder");
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw SourceError(prefix + std::strerror(errno));
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[1 << 16];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (n < sizeof buffer) break;
  }
  if (std::ferror(file.get())) throw SourceError(prefix + std::strerror(errno));
  return bytes;
}

std::string readTextFile(const std::string& path, std::string_view what) {
  const std::vector<std::uint8_t> bytes = readWholeFile(path, what);
  std::string text(bytes.begin(), bytes.end());
  if (text.find('\0') != std::string::npos)
    throw SourceError(std::string(what) + " " + path + " is not text (it holds NUL)");
  // fromBytes repairs what is not UTF-8, so a change means there was some.
  if (NSString::fromBytes(text)->str() != text)
    throw SourceError(std::string(what) + " " + path + " is not UTF-8 text");
  return text;
}

}  // namespace lp::authoring

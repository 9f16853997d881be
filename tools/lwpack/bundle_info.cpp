#include "tools/lwpack/bundle_info.h"

#include "platform/foundation/value_conversions.h"
#include "authoring/source_error.h"

namespace lp::lwpack {

using lp::authoring::SourceError;

namespace {

bool isIdentifierByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

}  // namespace

std::string bundleIdentifierForName(std::string_view name) {
  std::string reduced;
  for (char c : name) {
    const char wanted = isIdentifierByte(c) ? c : '-';
    // One separator for a run: "My  Demo" and "My - Demo" both give "My-Demo".
    const bool separator = wanted == '-' || wanted == '.';
    if (separator && !reduced.empty() && (reduced.back() == '-' || reduced.back() == '.')) {
      if (wanted == '.') reduced.back() = '.';
      continue;
    }
    if (separator && reduced.empty()) continue;
    reduced += wanted;
  }
  while (!reduced.empty() && (reduced.back() == '-' || reduced.back() == '.')) reduced.pop_back();
  if (reduced.empty()) reduced = "app";
  return std::string(kBundleIdentifierPrefix) + reduced;
}

std::string executableNameForName(std::string_view name) {
  std::string file(name);
  for (char& c : file) {
    if (c == '/') c = '-';
  }
  if (file.empty() || file == "." || file == "..") return "lumenplay";
  return file;
}

Ref<NSDictionary> makeInfoDictionary(std::string_view name, std::span<const Setting> infoEntries) {
  auto info = NSMutableDictionary::create();
  info->setObject(NSString::create(name), "CFBundleName");
  info->setObject(NSString::create(bundleIdentifierForName(name)), "CFBundleIdentifier");
  info->setObject(NSString::create(executableNameForName(name)), "CFBundleExecutable");
  info->setObject(NSString::create(kMainNibFile), "NSMainNibFile");
  for (const Setting& entry : infoEntries) info->setObject(entry.value.get(), entry.key);
  return info->copy();
}

std::string executableFileName(const NSDictionary* info) {
  const auto* value = lp::as<NSString>(info->objectForKey("CFBundleExecutable"));
  if (!value) throw SourceError("CFBundleExecutable should be a string");
  const std::string file = value->str();
  if (file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos) {
    throw SourceError("CFBundleExecutable \"" + file + "\" is not a file name");
  }
  return file;
}

}  // namespace lp::lwpack

#include "platform/composer/composer_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/foundation/ns_log.h"

namespace lp::composer {

void logLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string line(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(line.data(), line.size() + 1, format, again);
  va_end(again);
  // One entry, even for a shader's compile log that spans several lines.
  NSLog("composer: %s", line.c_str());
}

}  // namespace lp::composer

namespace lp::composer {

namespace {

struct Listener {
  std::function<void(const PatchFailure&)> hear;
  bool log = true;
};

Listener& listener() {
  static Listener l;
  return l;
}

}  // namespace

void setPatchFailureListener(std::function<void(const PatchFailure&)> hear, bool log) {
  listener() = {std::move(hear), log};
}

void reportPatchFailure(const PatchFailure& failure) {
  const Listener& l = listener();
  if (!l.hear || l.log) {
    logLine("%s", failure.line().c_str());
  }
  if (l.hear) l.hear(failure);
}

}  // namespace lp::composer

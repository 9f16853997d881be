#include "platform/foundation/ns_log.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/foundation/format_string.h"
#include "platform/foundation/ns_string.h"

namespace {

std::string linePrefix() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  char ids[64];
  std::snprintf(ids, sizeof ids, "[%ld:%ld] ", static_cast<long>(::getpid()), static_cast<long>(::gettid()));
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03d ", static_cast<int>(ms));
  return std::string(stamp) + millis + program_invocation_short_name + ids;
}

void writeAll(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void NSLogv(const char* format, va_list args) {
  const std::string message = lp::formatStringV(format, args);
  std::string line = linePrefix() + message;
  if (line.empty() || line.back() != '\n') line += '\n';
  writeAll(STDERR_FILENO, line);
  ::syslog(LOG_USER | LOG_NOTICE, "%s", message.c_str());
}

void NSLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  NSLogv(format, args);
  va_end(args);
}

void NSLog(const NSString* format, ...) {
  va_list args;
  va_start(args, format);
  NSLogv(format ? format->UTF8String() : "(null)", args);
  va_end(args);
}

// What the whole-process benchmarks read of a program they started: the
// swap times it records (LUMENPLAY_FRAME_TIMES), the refreshes those
// times miss at 60 Hz, and its CPU time and main-thread context switches
// from /proc.
#pragma once

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "controller/frame_times.h"

namespace lp::bench {

inline constexpr double kPeriod = 1e9 / 60;

// CLOCK_MONOTONIC in nanoseconds, the clock the swap times are stamped on.
inline std::uint64_t now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

inline void sleepSeconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The swap times a program records, read while it runs.
class FrameLog {
 public:
  explicit FrameLog(std::string path) : path_(std::move(path)) {}
  std::uint64_t count() const {
    std::uint64_t n = 0;
    readAt(0, &n, sizeof(n));
    return std::min<std::uint64_t>(n, lp::controller::kFrameTimesCapacity);
  }
  std::vector<std::uint64_t> times(std::uint64_t from, std::uint64_t to) const {
    std::vector<std::uint64_t> out(to > from ? to - from : 0);
    if (!out.empty()) readAt(8 * (1 + from), out.data(), out.size() * 8);
    return out;
  }
  const std::string& path() const { return path_; }

 private:
  void readAt(std::uint64_t offset, void* into, std::size_t size) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (::pread(fd, into, size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size)) {
      std::memset(into, 0, size);
    }
    ::close(fd);
  }
  std::string path_;
};

// Refreshes with no swap between consecutive swap times.
inline double missedRefreshes(const std::vector<std::uint64_t>& times) {
  double missed = 0;
  for (std::size_t i = 1; i < times.size(); ++i) {
    missed += std::max(0.0, std::round(static_cast<double>(times[i] - times[i - 1]) / kPeriod) - 1.0);
  }
  return missed;
}

// User + system time of the process, or of its main thread when `task`.
inline double cpuSeconds(pid_t pid, bool task = false) {
  std::ifstream stat("/proc/" + std::to_string(pid) + (task ? "/task/" + std::to_string(pid) : "") + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return NAN;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  // Fields 3 (state) to 15 (stime); utime is field 14.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atof(field.c_str());
    if (i == 15) stime = std::atof(field.c_str());
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A number field of /proc/PID/status ("VmRSS:" in kB), or of the main
// thread's when `task`; NaN when absent.
inline double statusField(pid_t pid, const std::string& field, bool task = false) {
  std::ifstream status("/proc/" + std::to_string(pid) + (task ? "/task/" + std::to_string(pid) : "") + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::atof(line.c_str() + field.size());
  }
  return NAN;
}

// The main thread's context switches, voluntary and not.
inline double mainSwitches(pid_t pid) {
  return statusField(pid, "voluntary_ctxt_switches:", true) + statusField(pid, "nonvoluntary_ctxt_switches:", true);
}

}  // namespace lp::bench

#include "controller/frame_times.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace lp::controller {

FrameTimes* frameTimes = nullptr;

void openFrameTimesFromEnvironment() {
  const char* path = std::getenv("LUMENPLAY_FRAME_TIMES");
  if (path == nullptr || *path == '\0' || frameTimes != nullptr) return;
  const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // The file stays sparse: only the pages the frames reach take space.
  void* mapped = MAP_FAILED;
  if (fd >= 0 && ::ftruncate(fd, sizeof(FrameTimes)) == 0) {
    mapped = ::mmap(nullptr, sizeof(FrameTimes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (mapped == MAP_FAILED) {
    std::fprintf(stderr, "Lumenplay: cannot record frame times in %s: %s\n", path, std::strerror(error));
    return;
  }
  frameTimes = static_cast<FrameTimes*>(mapped);
}

void recordFrameTime(FrameTimes& log) {
  if (log.count >= kFrameTimesCapacity) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  log.times[log.count] = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
  // The count after the time, so that a reader never sees a count with a
  // time not yet stored.
  __atomic_store_n(&log.count, log.count + 1, __ATOMIC_RELEASE);
}

}  // namespace lp::controller

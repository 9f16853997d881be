#pragma once

#include <sched.h>

#include <thread>

namespace lp::bench {

// The processors this process may run on: under taskset or a container's
// CPU set a load of one spinner per processor must count only those, where
// hardware_concurrency() counts every processor of the machine.
inline unsigned processorsToUse() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) {
      return static_cast<unsigned>(count);
    }
  }
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

}  // namespace lp::bench

// Frame times for measuring the whole player from outside (bench/process).
// When LUMENPLAY_FRAME_TIMES names a file, every periodic frame stores the
// monotonic clock's time (CLOCK_MONOTONIC, nanoseconds) after its swap in a
// shared mapping of that file: one clock read and one store a frame, no
// system call and no allocation, and what was stored survives the process
// however it ends. Unset, a frame pays one load and one branch.
//
// The file: a little-endian 64-bit count, then that many 64-bit times;
// frames past kFrameTimesCapacity are not recorded.
#pragma once

#include <cstdint>

namespace lp::controller {

inline constexpr std::uint64_t kFrameTimesCapacity = 1u << 20;  // 4.8 hours at 60 Hz

struct FrameTimes {
  std::uint64_t count;
  std::uint64_t times[kFrameTimesCapacity];
};

// Written once at start-up, before the display link first runs.
extern FrameTimes* frameTimes;

// Main thread, start-up. Maps the file LUMENPLAY_FRAME_TIMES names (made
// or emptied); one line on standard error when it cannot.
void openFrameTimesFromEnvironment();

// The display link's thread, after a frame's swap.
void recordFrameTime(FrameTimes& log);

}  // namespace lp::controller

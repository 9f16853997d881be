// What the keystream benches share: buffers touched up front, so that page
// faults stay out of the timed loops, and a timed run of one step.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

inline std::vector<uint8_t> filledBuffer(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  return bytes;
}

// The wall-clock time of `repeats` runs of `step`, memory clobbered after each.
template <class Step>
std::chrono::steady_clock::duration timeRepeated(size_t repeats, Step step) {
  const auto start = std::chrono::steady_clock::now();
  for (size_t r = 0; r < repeats; ++r) {
    step();
    benchmark::ClobberMemory();
  }
  return std::chrono::steady_clock::now() - start;
}

// memcpy of the whole buffer, the yardstick of every keystream bench.
inline std::chrono::steady_clock::duration timeCopies(size_t repeats, std::vector<uint8_t>& target,
                                                      const std::vector<uint8_t>& source) {
  return timeRepeated(repeats, [&] {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
  });
}

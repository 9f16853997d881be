// Keeps a script's print() from flooding the log: a bucket of lines that
// refills at a steady rate. Lines beyond it are dropped and counted, and the
// count goes out before the next line that passes.
#pragma once

#include <chrono>
#include <cstddef>

namespace lp::lua {

class PrintLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  PrintLimiter(int burst, double linesPerSecond);

  // True when a line may go out at this time; a refused line is counted.
  bool admit(Clock::time_point now);
  // The lines refused since the last call; resets the count.
  std::size_t takeDropped();

 private:
  double capacity_;
  double rate_;
  double tokens_;
  Clock::time_point last_{};
  bool started_ = false;
  std::size_t dropped_ = 0;
};

}  // namespace lp::lua

#include "platform/composer/lua/print_limiter.h"

#include <algorithm>

namespace lp::lua {

PrintLimiter::PrintLimiter(int burst, double linesPerSecond)
    : capacity_(std::max(1, burst)), rate_(std::max(0.0, linesPerSecond)), tokens_(capacity_) {}

bool PrintLimiter::admit(Clock::time_point now) {
  if (started_ && now > last_) {
    const double seconds = std::chrono::duration<double>(now - last_).count();
    tokens_ = std::min(capacity_, tokens_ + seconds * rate_);
  }
  if (!started_ || now > last_) last_ = now;
  started_ = true;
  if (tokens_ >= 1) {
    tokens_ -= 1;
    return true;
  }
  ++dropped_;
  return false;
}

std::size_t PrintLimiter::takeDropped() {
  const std::size_t n = dropped_;
  dropped_ = 0;
  return n;
}

}  // namespace lp::lua

#include "platform/video/display_clock.h"

#include "platform/runtime/lp_assert.h"

#include <atomic>

namespace lp {
namespace {
std::atomic<DisplayClock*> installedClock{nullptr};
}

DisplayPacer::~DisplayPacer() = default;
DisplayClock::~DisplayClock() = default;

DisplayClock& displayClock() {
  DisplayClock* clock = installedClock.load(std::memory_order_acquire);
  LP_ASSERT(clock != nullptr, "no backend is installed (lp::installBackend)");
  return *clock;
}

void setDisplayClock(std::unique_ptr<DisplayClock> clock) {
  delete installedClock.exchange(clock.release(), std::memory_order_acq_rel);
}

}  // namespace lp

#include "controller/link_clock.h"

#include <ableton/Link.hpp>

#include <chrono>
#include <cmath>
#include <thread>

namespace lp::controller {
namespace {

// Link's clock: the display clock's host time, as Link wants it.
struct DisplayClockMicros {
  std::chrono::microseconds micros() const {
    return std::chrono::microseconds{static_cast<std::int64_t>(CVGetCurrentHostTime() / 1000u)};
  }
};

// A quantum no session outlasts (2^31 beats, some 34 years at 120 beats a
// minute): the session's phase at it is its beat count since beat 0.
constexpr double kCountQuantum = 2147483648.0;

}  // namespace

struct LinkClock::Peer {
  explicit Peer(double tempo) : link(tempo) {}
  ableton::BasicLink<DisplayClockMicros> link;
};

LinkClock::LinkClock(const Settings& settings, bool network)
    : settings_(settings), peer_(std::make_unique<Peer>(settings.tempo)) {
  if (network) peer_->link.enable(true);
}

LinkClock::~LinkClock() {
  if (peer_->link.isEnabled()) {
    // Link says goodbye on its own thread as the disabled network winds
    // down; without a moment's grace before that thread ends the goodbye
    // is at times lost, and the peers drop this one only after Link's
    // 5 s timeout.
    peer_->link.enable(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::int64_t LinkClock::nowMicros() const { return peer_->link.clock().micros().count(); }

std::int64_t LinkClock::micros(const CVTimeStamp* stamp) const {
  if (!stamp || !(stamp->flags & kCVTimeStampVideoTimeValid) || stamp->videoTimeScale == 0) return nowMicros();
  const double at = static_cast<double>(stamp->videoTime) / static_cast<double>(stamp->videoTimeScale) * 1e6;
  // Beyond some 30 years either way no stamp of a process lies.
  if (!std::isfinite(at) || std::abs(at) > 1e15) return nowMicros();
  return std::llround(at);
}

LinkClock::Reading LinkClock::at(std::int64_t micros) const {
  const auto state = peer_->link.captureAppSessionState();
  const std::chrono::microseconds when{micros};
  double count = state.phaseAtTime(when, kCountQuantum);
  // Just after a peer has moved beat 0 ahead of now the count is below 0,
  // and its phase lies just below the quantum.
  if (count >= kCountQuantum / 2) count -= kCountQuantum;
  Reading reading;
  reading.beat = count;
  reading.seconds = count * 60.0 / settings_.tempo;
  reading.phase = state.phaseAtTime(when, settings_.quantum);
  reading.tempo = state.tempo();
  return reading;
}

void LinkClock::beginAt(std::int64_t micros) {
  if (peer_->link.numPeers() > 0) return;
  auto state = peer_->link.captureAppSessionState();
  // Alone, the request maps beat 0 to this instant exactly.
  state.requestBeatAtTime(0.0, std::chrono::microseconds{micros}, kCountQuantum);
  peer_->link.commitAppSessionState(state);
}

std::size_t LinkClock::peers() const { return peer_->link.numPeers(); }

}  // namespace lp::controller

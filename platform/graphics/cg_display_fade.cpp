// One fade reservation for the process, with its expiry, for every backend.
//
// Expiry is noticed when a fade call comes (there is no timer thread): a
// reservation whose time has run out is gone at the next acquire, fade or
// release. Displays left blended when a reservation ends are put back to
// normal then, so that a program that forgets to fade back is not left
// staring at a black screen.
#include "platform/graphics/cg_display_fade.h"

#include "platform/graphics/display_services.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct FadeState {
  std::mutex mutex;
  double (*now)() = &steadySeconds;
  CGDisplayFadeReservationToken held = kCGDisplayFadeReservationInvalidToken;
  CGDisplayFadeReservationToken lastToken = kCGDisplayFadeReservationInvalidToken;
  double expires = 0;
  // Where the last fade left the displays, to undo it when the
  // reservation ends.
  double blend = 0;
  double red = 0, green = 0, blue = 0;
};

FadeState& state() {
  static FadeState fadeState;
  return fadeState;
}

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

// With the mutex held: ends the reservation and restores the displays.
void endReservation(FadeState& s) {
  if (s.blend > 0) {
    lp::displayServices().fade(0, s.blend, 0, s.red, s.green, s.blue, true);
    s.blend = 0;
  }
  s.held = kCGDisplayFadeReservationInvalidToken;
}

void expireIfDue(FadeState& s) {
  if (s.held != kCGDisplayFadeReservationInvalidToken && s.now() >= s.expires) {
    endReservation(s);
  }
}

}  // namespace

CGError CGAcquireDisplayFadeReservation(CGDisplayReservationInterval seconds, CGDisplayFadeReservationToken* token) {
  if (token == nullptr) {
    return kCGErrorIllegalArgument;
  }
  *token = kCGDisplayFadeReservationInvalidToken;
  if (!(seconds > 0)) {
    return kCGErrorIllegalArgument;
  }
  FadeState& s = state();
  std::lock_guard lock(s.mutex);
  expireIfDue(s);
  if (!lp::displayServices().canFade()) {
    return kCGErrorNotImplemented;
  }
  if (s.held != kCGDisplayFadeReservationInvalidToken) {
    return kCGErrorNoneAvailable;
  }
  // Tokens are never reused, so a stale token cannot name a later
  // reservation.
  if (++s.lastToken == kCGDisplayFadeReservationInvalidToken) {
    ++s.lastToken;
  }
  s.held = s.lastToken;
  s.expires = s.now() + std::min<double>(seconds, kCGMaxDisplayReservationInterval);
  *token = s.held;
  return kCGErrorSuccess;
}

CGError CGDisplayFade(CGDisplayFadeReservationToken token, CGDisplayReservationInterval duration,
                      CGDisplayBlendFraction startBlend, CGDisplayBlendFraction endBlend, float red, float green,
                      float blue, bool synchronous) {
  FadeState& s = state();
  std::lock_guard lock(s.mutex);
  expireIfDue(s);
  if (token == kCGDisplayFadeReservationInvalidToken || token != s.held) {
    return kCGErrorIllegalArgument;
  }
  s.blend = clamp01(endBlend);
  s.red = clamp01(red);
  s.green = clamp01(green);
  s.blue = clamp01(blue);
  lp::displayServices().fade(std::max<double>(duration, 0), clamp01(startBlend), s.blend, s.red, s.green, s.blue,
                             synchronous);
  return kCGErrorSuccess;
}

CGError CGReleaseDisplayFadeReservation(CGDisplayFadeReservationToken token) {
  FadeState& s = state();
  std::lock_guard lock(s.mutex);
  expireIfDue(s);
  if (token == kCGDisplayFadeReservationInvalidToken || token != s.held) {
    return kCGErrorIllegalArgument;
  }
  endReservation(s);
  return kCGErrorSuccess;
}

namespace lp {

void setDisplayFadeClockForTesting(double (*nowSeconds)()) {
  FadeState& s = state();
  std::lock_guard lock(s.mutex);
  s.now = nowSeconds != nullptr ? nowSeconds : &steadySeconds;
}

}  // namespace lp

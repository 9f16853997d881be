// The frame loop: the display link's callback, the two render entries, the
// composition clock, and keeping the surface's viewport in step with the
// main window's content.
//
// Periodic frames run on the display link's thread, notification frames on
// the main thread with the link stopped, so at most one frame at a time
// uses args, startTime and the output fields. dictLock is taken only around
// the push of _winDictInput and around the store of the two outputs; the
// event queue's own lock is taken inside nextQueuedEvent, never together
// with dictLock. Every per-frame operation of the implementation cache is
// called through it: a frame looks no method up.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "controller/error_overlay.h"
#include "controller/frame_times.h"
#include "controller/implementation_cache.h"
#include "controller/runner_controller_methods.h"
#include "controller/runner_controller.h"
#include "package/protocol_keys.h"
#include "platform/appkit/views/ns_event.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_perform.h"
#include "platform/foundation/ns_value.h"
#include "platform/foundation/value_conversions.h"
#include "platform/graphics/gl_calls.h"
#include "platform/runtime/runtime.h"
#include "views/runner_view.h"
#include "views/runner_window.h"

namespace lp::controller {
namespace {

// A valid video time, with a time scale to divide it by.
bool hasVideoTime(const CVTimeStamp* time) {
  return time && (time->flags & kCVTimeStampVideoTimeValid) && time->videoTimeScale != 0;
}

// Seconds on the link's video-time axis; 0 for a stamp without a video time.
double videoSeconds(const CVTimeStamp* time) {
  if (!hasVideoTime(time)) return 0.0;
  return static_cast<double>(time->videoTime) / static_cast<double>(time->videoTimeScale);
}

// The part both render entries share, up to the render call: clock, mouse,
// event and the render arguments. Answers the render time, or a negative
// value when the frame cannot render (no renderer: the frame keeps the
// clock and nothing else).
double prepareFrame(RunnerController& c, const CVTimeStamp* time, const ImplementationCache& cache) {
  const double s = videoSeconds(time);
  if (hasVideoTime(time)) c.lastFrameTime = *time;
  // Strict: a startTime of exactly 0 is fixed.
  const bool first = c.startTime < 0;
  if (first) c.startTime = s;
  double elapsed = s - c.startTime;
  std::optional<LinkClock::Reading> shared;
  if (c.linkClock) {
    const std::int64_t at = c.linkClock->micros(time);
    // A session this player begins counts from its first frame.
    if (first) c.linkClock->beginAt(at);
    shared = c.linkClock->at(at);
    elapsed = shared->seconds - c.linkOffset;
  }
  if (!c.renderer) return -1.0;

  // The main thread may be moving the window meanwhile: its geometry is
  // read as published, frame and content together.
  const NSWindow::Geometry geometry = c.appWindow->publishedGeometry();
  const NSPoint mouse = cache.mouseLocation(cache.eventClass, cache.mouseLocationSel);
  // Neither clamped nor flipped: (0, 0) is the frame's lower-left corner and
  // 1 one content width or height, so the title bar lies above 1.
  NSPoint normalised = {(mouse.x - geometry.frame.origin.x) / geometry.contentSize.width,
                        (mouse.y - geometry.frame.origin.y) / geometry.contentSize.height};
  // On one tile of a canvas the mouse is placed on the whole canvas.
  if (c._canvasSize.width > 0) {
    normalised = {(c._canvasOrigin.x + normalised.x * geometry.contentSize.width) / c._canvasSize.width,
                  (c._canvasOrigin.y + normalised.y * geometry.contentSize.height) / c._canvasSize.height};
  }
  auto* event = static_cast<NSEvent*>(cache.nextEvent(c.runnerView, cache.nextQueuedEvent));
  // A mouse that has not moved keeps the value the arguments hold, so that a
  // still pointer costs the frame no allocation.
  NSString* mouseKey = lp::protocol::mouseLocationKey();
  const auto* held = lp::as<NSValue>(c.args->objectForKey(mouseKey));
  if (!held || held->kind() != NSValue::Kind::Point || !NSEqualPoints(held->pointValue(), normalised)) {
    c.args->setObject(NSValue::valueWithPoint(normalised), mouseKey);
  }
  if (shared) {
    c.args->setObject(NSNumber::numberWithDouble(shared->beat), lp::protocol::beatKey());
    c.args->setObject(NSNumber::numberWithDouble(shared->phase), lp::protocol::phaseKey());
    c.args->setObject(NSNumber::numberWithDouble(shared->tempo), lp::protocol::tempoKey());
  }
  const double renderTime = elapsed >= 0 ? elapsed : 0.0;
  if (event) {
    // From here on the arguments hold the event alone.
    c.args->setObject(event, lp::protocol::eventKey());
    event->release();
  } else {
    c.args->removeObjectForKey(lp::protocol::eventKey());
  }
  return renderTime;
}

// Set on the display link's thread for the length of a periodic frame. Such
// a frame's applyUpdates request is queued by the callback once the frame
// has ended (its time recorded, its pool drained): the main thread the
// request wakes would otherwise compete for a processor with the rest of
// the frame, which on a busy machine can put the frame's end past the next
// refresh.
thread_local bool inPeriodicFrame = false;
thread_local bool updatesRequested = false;

void requestUpdates(RunnerController& c, const ImplementationCache& cache) {
  // Once per frame, never merged, and the link's thread never waits.
  lp::performSelectorOnThread(&c, LP_SEL("applyUpdates"), cache.mainThread, nullptr, NO);
}

}  // namespace

void renderAtTimeImp(id self, SEL, const CVTimeStamp* time) {
  auto& c = *static_cast<RunnerController*>(self);
  const ImplementationCache& cache = implementationCache();
  const double renderTime = prepareFrame(c, time, cache);
  if (renderTime < 0) return;
  QCRenderer* renderer = c.renderer;

  // The renderer reads each dictionary during its push, to copy it or to
  // see that its last copy still holds: the application keys change only
  // while the link is stopped, the window keys then or under dictLock.
  cache.inputWrite(renderer, cache.setValueForInputKey, c._appDictInput, lp::protocol::applicationInputPort());
  OSSpinLockLock(&c.outputSwap.dictLock);
  cache.inputWrite(renderer, cache.setValueForInputKey, c._winDictInput, lp::protocol::windowInputPort());
  OSSpinLockUnlock(&c.outputSwap.dictLock);

  cache.renderCall(renderer, cache.renderAtTimeArguments, renderTime, c.args);
  drawErrorOverlay(c.cgl_ctx);
  cache.bufferFlush(c.glContext, cache.flushBuffer);

  // A value that is no dictionary is taken as absent, as a port the
  // composition does not publish. An applyUpdates that took its references
  // before the swap keeps them.
  c.outputSwap.store(
      lp::as<NSDictionary>(cache.outputRead(renderer, cache.valueForOutputKey, lp::protocol::windowOutputPort())),
      lp::as<NSDictionary>(cache.outputRead(renderer, cache.valueForOutputKey, lp::protocol::applicationOutputPort())));

  if (inPeriodicFrame) {
    updatesRequested = true;
  } else {
    requestUpdates(c, cache);
  }
}

// For a composition that does not conform: its ports are never written or
// read and applyUpdates is never asked for.
void renderWithoutProtocolAtTimeImp(id self, SEL, const CVTimeStamp* time) {
  auto& c = *static_cast<RunnerController*>(self);
  const ImplementationCache& cache = implementationCache();
  const double renderTime = prepareFrame(c, time, cache);
  if (renderTime < 0) return;
  cache.renderCall(c.renderer, cache.renderAtTimeArguments, renderTime, c.args);
  drawErrorOverlay(c.cgl_ctx);
  cache.bufferFlush(c.glContext, cache.flushBuffer);
}

namespace {
// Truncated toward zero; what no GLint holds is held at its ends.
GLint truncatedSide(double side) {
  if (!(side > 0)) return 0;
  if (side >= static_cast<double>(std::numeric_limits<GLint>::max())) return std::numeric_limits<GLint>::max();
  return static_cast<GLint>(side);
}
}  // namespace

void updateRenderViewImp(id self, SEL, NSNotification*) {
  auto& c = *static_cast<RunnerController*>(self);
  const bool running = c.displayLink && CVDisplayLinkIsRunning(c.displayLink);
  const NSRect content = c.appWindow->contentView()->frame();
  // No frame renders while the drawable changes.
  if (running) CVDisplayLinkStop(c.displayLink);
  c.glContext->update();
  lp::gl::viewport(c.cgl_ctx, 0, 0, truncatedSide(content.size.width), truncatedSide(content.size.height));
  if (running) CVDisplayLinkStart(c.displayLink);
}

}  // namespace lp::controller

CVReturn RunnerDisplayLinkCallback(CVDisplayLinkRef, const CVTimeStamp*, const CVTimeStamp* outputTime, CVOptionFlags,
                                   CVOptionFlags*, void* context) {
  const lp::controller::ImplementationCache& cache = lp::controller::implementationCache();
  // Start-up chooses the render entry after it has resolved the pool's
  // operations; before that a frame has nothing to render.
  if (!cache.renderEntry) return kCVReturnSuccess;
  id pool = cache.poolAllocation(cache.poolClass, cache.allocWithZone, nullptr);
  pool = cache.poolInitialisation(pool, cache.init);
  {
    // Cleared however the frame ends, so that a later frame on this thread
    // that is not periodic queues its own request.
    struct PeriodicFrame {
      PeriodicFrame() { lp::controller::inPeriodicFrame = true; }
      ~PeriodicFrame() { lp::controller::inPeriodicFrame = false; }
    } periodic;
    cache.renderEntry(static_cast<id>(context), cache.renderEntrySel, outputTime);
  }
  if (lp::controller::FrameTimes* log = lp::controller::frameTimes) lp::controller::recordFrameTime(*log);
  cache.poolDrain(pool, cache.drain);
  if (lp::controller::updatesRequested) {
    lp::controller::updatesRequested = false;
    lp::controller::requestUpdates(*static_cast<RunnerController*>(context), cache);
  }
  return kCVReturnSuccess;
}

void RunnerController::pauseRecord(const CVTimeStamp& now) {
  pauseTime = now;
  if (linkClock) linkPauseSeconds = linkClock->at(linkClock->micros(&now)).seconds;
}

void RunnerController::resumeShift(const CVTimeStamp& now) {
  const auto valid = [](const CVTimeStamp& t) { return (t.flags & kCVTimeStampVideoTimeValid) != 0; };
  if (now.videoTimeScale == 0 || !valid(now) || !valid(pauseTime)) return;
  // The difference in signed 64-bit integers (wrapping rather than
  // overflowing), then in double.
  const auto difference = static_cast<std::int64_t>(static_cast<std::uint64_t>(now.videoTime) -
                                                    static_cast<std::uint64_t>(pauseTime.videoTime));
  const double shifted = startTime + static_cast<double>(difference) / static_cast<double>(now.videoTimeScale);
  if (std::isfinite(shifted)) startTime = shifted;
  // The shared timeline ran on meanwhile; the render time resumes where it
  // stopped, whatever the tempo did.
  if (linkClock) linkOffset += linkClock->at(linkClock->micros(&now)).seconds - linkPauseSeconds;
}

// The application and window notifications, dropped files and screen
// changes. Every one reaches the composition the same way: the handler
// stops the display link, sets a one-shot key in an input dictionary,
// renders one notification frame here on the main thread through the
// display link's own callback, removes the key and decides whether the
// link runs on. The composition thus sees each one-shot key on exactly one
// frame. All handlers run on the main thread.
//
// Keys of _appDictInput and the one-shot window keys change only while the
// link is stopped, so they need no lock. The four position and size keys
// are written while the link may still run, so under dictLock.
#include <utility>

#include "controller/implementation_cache.h"
#include "controller/runner_controller.h"
#include "controller/runner_controller_methods.h"
#include "controller/termination_signals.h"
#include "controller/window_surface.h"
#include "package/composition_options.h"
#include "package/protocol_keys.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/windows/ns_screen.h"
#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_user_defaults.h"
#include "platform/foundation/ns_value.h"
#include "platform/graphics/cg_display_fade.h"
#include "platform/runtime/runtime.h"
#include "views/runner_window.h"

namespace {

using lp::controller::implementationCache;

bool hasVideoTime(const CVTimeStamp& t) { return (t.flags & kCVTimeStampVideoTimeValid) && t.videoTimeScale != 0; }

// The link's current time. A link that cannot tell it (stopped, or not
// there yet) gives the time of the newest frame, or failing that of the
// newest pause record, so that a frame rendered then never steps the clock
// back; before any of them the cleared record (version 0, no valid video
// time), which renders at time 0.
CVTimeStamp currentTime(const RunnerController* c) {
  CVTimeStamp now{};
  if (c->displayLink) CVDisplayLinkGetCurrentTime(c->displayLink, &now);
  if (hasVideoTime(now)) return now;
  if (hasVideoTime(c->lastFrameTime)) return c->lastFrameTime;
  if (hasVideoTime(c->pauseTime)) return c->pauseTime;
  return CVTimeStamp{};
}

bool isRunning(CVDisplayLinkRef link) { return link && CVDisplayLinkIsRunning(link); }
void stop(CVDisplayLinkRef link) {
  if (link) CVDisplayLinkStop(link);
}
void start(CVDisplayLinkRef link) {
  if (link) CVDisplayLinkStart(link);
}

// A frame needs the render entry, the renderer and the renderer's entries
// of the implementation cache. A handler that runs before start-up has
// made them (or after a start-up that could make no renderer) keeps its
// key on the dictionary for the same span but renders nothing.
bool canRenderFrame(const RunnerController* controller) {
  const auto& cache = implementationCache();
  return cache.renderEntry && controller->renderer && cache.inputWrite && cache.outputRead;
}

// One notification frame with value under key in dict, at time stamp now.
// A persistent key stays after the frame.
enum class KeyLifetime { OneShot, Persistent };
void notificationFrame(RunnerController* controller, NSMutableDictionary* dict, NSString* key, NSObject* value,
                       const CVTimeStamp& now, KeyLifetime lifetime = KeyLifetime::OneShot) {
  if (dict) dict->setObject(value, key);
  if (canRenderFrame(controller)) {
    RunnerDisplayLinkCallback(controller->displayLink, nullptr, &now, 0, nullptr, controller);
  }
  if (dict && lifetime == KeyLifetime::OneShot) dict->removeObjectForKey(key);
}

// --- The link behaviours ---------------------------------------------------

// Restarting and resuming alike: the link runs after the frame whatever
// its state was on entry. A link found stopped was paused; it has to run to
// tell the time, and the clock leaves the paused interval out, so that the
// frame continues from the pause whichever event ends it first (the window
// system may report the exposure of a raised window before its focus).
void restarting(RunnerController* c, NSMutableDictionary* dict, NSString* key, NSObject* value,
                KeyLifetime lifetime = KeyLifetime::OneShot) {
  CVDisplayLinkRef link = c->displayLink;
  const bool paused = link && !CVDisplayLinkIsRunning(link);
  if (paused) CVDisplayLinkStart(link);
  const CVTimeStamp now = currentTime(c);
  stop(link);
  if (paused) c->resumeShift(now);
  notificationFrame(c, dict, key, value, now, lifetime);
  start(link);
}

void resuming(RunnerController* c, NSString* key) { restarting(c, c->_appDictInput.get(), key, kCFBooleanTrue); }

enum class PauseRecord { Make, Skip };
void pausing(RunnerController* c, NSString* key, PauseRecord record) {
  CVTimeStamp now = c->pauseTime;
  if (isRunning(c->displayLink)) {
    now = currentTime(c);
    stop(c->displayLink);
    if (record == PauseRecord::Make) c->pauseRecord(now);
  }
  notificationFrame(c, c->_appDictInput.get(), key, kCFBooleanTrue, now);
  if (!c->_pauseWhenUnfocused) start(c->displayLink);
}

void stateKeeping(RunnerController* c, NSString* key) {
  CVTimeStamp now = c->pauseTime;
  const bool wasRunning = isRunning(c->displayLink);
  if (wasRunning) {
    now = currentTime(c);
    stop(c->displayLink);
    c->pauseRecord(now);
  }
  notificationFrame(c, c->_winDictInput.get(), key, kCFBooleanTrue, now);
  if (wasRunning) start(c->displayLink);
}

// The link is never started again.
void finalHandler(RunnerController* c, NSMutableDictionary* dict, NSString* key) {
  const CVTimeStamp now = currentTime(c);
  if (isRunning(c->displayLink)) stop(c->displayLink);
  notificationFrame(c, dict, key, kCFBooleanTrue, now);
}

// --- Helpers of the handlers ------------------------------------------------

// Events of the parameter panel are not the composition's business.
bool fromParameterPanel(const RunnerController* c, const NSObject* window) {
  return c->parameterWindow && window == c->parameterWindow.get();
}
bool fromParameterPanel(const RunnerController* c, const NSNotification* notification) {
  return fromParameterPanel(c, notification ? notification->object() : nullptr);
}

// Once the final frame has rendered nothing else reaches the composition:
// the termination's own closing actions (the fade orders the window out
// and closes it) would otherwise render frames after it, and a second
// terminate: would end the process with the screens still black.
bool ended() { return lp::controller::terminationUnderway(); }

// The window's frame origin and its content view's size, under dictLock
// for the four stores only: the numbers are made and the store resolved
// before the lock is taken.
void updatePositionAndSize(RunnerController* c) {
  NSMutableDictionary* dict = c->_winDictInput.get();
  if (!c->appWindow || !dict) return;
  const NSRect frame = c->appWindow->frame();
  NSView* content = c->appWindow->contentView();
  const NSRect contentFrame = content ? content->frame() : NSRect{};
  const Ref<NSNumber> x = NSNumber::numberWithFloat(static_cast<float>(frame.origin.x));
  const Ref<NSNumber> y = NSNumber::numberWithFloat(static_cast<float>(frame.origin.y));
  const Ref<NSNumber> width = NSNumber::numberWithFloat(static_cast<float>(contentFrame.size.width));
  const Ref<NSNumber> height = NSNumber::numberWithFloat(static_cast<float>(contentFrame.size.height));
  static const SEL setObjectForKey = sel_registerName("setObject:forKey:");
  using SetObjectForKeyIMP = lp::rt::CanonicalIMP<void, NSObject*, NSObject*>;
  const auto store = reinterpret_cast<SetObjectForKeyIMP>(dict->methodForSelector(setObjectForKey));
  NSString* const xKey = lp::protocol::windowXPosition();
  NSString* const yKey = lp::protocol::windowYPosition();
  NSString* const widthKey = lp::protocol::windowWidth();
  NSString* const heightKey = lp::protocol::windowHeight();
  OSSpinLockLock(&c->outputSwap.dictLock);
  store(dict, setObjectForKey, x.get(), xKey);
  store(dict, setObjectForKey, y.get(), yKey);
  store(dict, setObjectForKey, width.get(), widthKey);
  store(dict, setObjectForKey, height.get(), heightKey);
  OSSpinLockUnlock(&c->outputSwap.dictLock);
}

// A restarting handler for a window key of the main window.
void windowEvent(RunnerController* c, NSNotification* notification, NSString* key) {
  if (ended() || fromParameterPanel(c, notification)) return;
  restarting(c, c->_winDictInput.get(), key, kCFBooleanTrue);
}

void applicationEvent(RunnerController* c, NSString* key) {
  if (ended()) return;
  restarting(c, c->_appDictInput.get(), key, kCFBooleanTrue);
}

// The termination fade: to black in 0.3 s, the main window ordered out and
// closed, back in 0.5 s. Without a reservation there is no fade and the
// window stays as it is.
void terminationFade(RunnerController* c) {
  CGDisplayFadeReservationToken token = kCGDisplayFadeReservationInvalidToken;
  if (CGAcquireDisplayFadeReservation(15.0f, &token) != kCGErrorSuccess) return;
  CGDisplayFade(token, 0.3f, kCGDisplayBlendNormal, kCGDisplayBlendSolidColor, 0, 0, 0, true);
  if (c->appWindow) {
    c->appWindow->orderOut(c);
    c->appWindow->close();
  }
  CGDisplayFade(token, 0.5f, kCGDisplayBlendSolidColor, kCGDisplayBlendNormal, 0, 0, 0, true);
  CGReleaseDisplayFadeReservation(token);
}

}  // namespace

namespace lp::controller {

// --- Application delegate ---------------------------------------------------

void applicationWillHideImp(id self, SEL, NSNotification*) {
  auto* c = static_cast<RunnerController*>(self);
  if (!ended()) pausing(c, lp::protocol::applicationWillHide(), PauseRecord::Make);
}
void applicationDidHideImp(id self, SEL, NSNotification*) {
  auto* c = static_cast<RunnerController*>(self);
  if (!ended()) pausing(c, lp::protocol::applicationDidHide(), PauseRecord::Skip);
}
void applicationWillUnhideImp(id self, SEL, NSNotification*) {
  auto* c = static_cast<RunnerController*>(self);
  if (!ended()) resuming(c, lp::protocol::applicationWillUnhide());
}
void applicationDidUnhideImp(id self, SEL, NSNotification*) {
  auto* c = static_cast<RunnerController*>(self);
  applicationEvent(c, lp::protocol::applicationDidUnhide());
}
void applicationWillBecomeActiveImp(id self, SEL, NSNotification*) {
  auto* c = static_cast<RunnerController*>(self);
  if (!ended()) resuming(c, lp::protocol::applicationWillBecomeActive());
}
void applicationDidBecomeActiveImp(id self, SEL, NSNotification*) {
  auto* c = static_cast<RunnerController*>(self);
  applicationEvent(c, lp::protocol::applicationDidBecomeActive());
}
void applicationWillResignActiveImp(id self, SEL, NSNotification*) {
  auto* c = static_cast<RunnerController*>(self);
  if (!ended()) pausing(c, lp::protocol::applicationWillResignActive(), PauseRecord::Make);
}
void applicationDidResignActiveImp(id self, SEL, NSNotification*) {
  auto* c = static_cast<RunnerController*>(self);
  if (!ended()) pausing(c, lp::protocol::applicationDidResignActive(), PauseRecord::Skip);
}

void applicationWillTerminateImp(id self, SEL, NSNotification*) {
  auto* c = static_cast<RunnerController*>(self);
  if (ended()) return;
  lp::controller::noteTerminationUnderway();
  finalHandler(c, c->_appDictInput.get(), lp::protocol::applicationWillTerminate());
  // No frame follows: the shared clock leaves its session now, so that the
  // peers hear of it at once rather than when it falls silent.
  c->linkClock.reset();
  // The applyUpdates requests of the last frames, this one's among them,
  // are still queued and will never run: the preferences they carry are
  // written now, before the user defaults are synchronised.
  c->applyPreferenceUpdates();
  NSUserDefaults::standardUserDefaults()->synchronize();
  lp::controller::noteTerminationSaved();
  if (lp::options::flag(c->compositionDict.get(), lp::options::fadeInOut())) terminationFade(c);
  // The link stays stopped; the application ends the process.
}

void droppedFilesImp(id self, SEL, NSArray* files) {
  auto* c = static_cast<RunnerController*>(self);
  // The array as received, not a copy; the view sends only non-empty ones.
  if (ended() || !files || files->count() == 0) return;
  restarting(c, c->_appDictInput.get(), lp::protocol::applicationDroppedFiles(), files);
}

void screenConfigurationChangedImp(id self, SEL, NSNotification*) {
  auto* c = static_cast<RunnerController*>(self);
  if (ended()) return;
  matchRendererToDisplay(*c);
  const Ref<NSMutableArray> screens = NSMutableArray::arrayWithCapacity(8);
  const Ref<NSArray> all = NSScreen::screens();
  for (NSUInteger i = 0, n = all ? all->count() : 0; i < n; ++i) {
    screens->addObject(NSValue::valueWithRect(static_cast<NSScreen*>(all->objectAtIndex(i))->frame()));
  }
  // The list replaces the previous one and stays after the frame.
  restarting(c, c->_appDictInput.get(), lp::protocol::applicationScreenConfiguration(), screens.get(),
             KeyLifetime::Persistent);
}

// --- Window delegate ------------------------------------------------------------

void windowWillMoveImp(id self, SEL, NSNotification* n) {
  auto* c = static_cast<RunnerController*>(self);
  windowEvent(c, n, lp::protocol::windowWillMove());
}

void windowDidMoveImp(id self, SEL, NSNotification* n) {
  auto* c = static_cast<RunnerController*>(self);
  if (ended() || fromParameterPanel(c, n)) return;
  updatePositionAndSize(c);
  restarting(c, c->_winDictInput.get(), lp::protocol::windowDidMove(), kCFBooleanTrue);
}

NSSize windowWillResizeImp(id self, SEL, NSWindow* window, NSSize proposedSize) {
  auto* c = static_cast<RunnerController*>(self);
  // The composition hears that a resize is under way; it cannot change it.
  if (!ended() && !fromParameterPanel(c, window)) {
    restarting(c, c->_winDictInput.get(), lp::protocol::windowWillResize(), kCFBooleanTrue);
  }
  return proposedSize;
}

void windowDidResizeImp(id self, SEL, NSNotification* n) {
  auto* c = static_cast<RunnerController*>(self);
  if (ended() || fromParameterPanel(c, n)) return;
  updatePositionAndSize(c);
  restarting(c, c->_winDictInput.get(), lp::protocol::windowDidResize(), kCFBooleanTrue);
}

void windowDidBecomeKeyImp(id self, SEL, NSNotification* n) {
  auto* c = static_cast<RunnerController*>(self);
  windowEvent(c, n, lp::protocol::windowDidBecomeKey());
}
void windowDidBecomeMainImp(id self, SEL, NSNotification* n) {
  auto* c = static_cast<RunnerController*>(self);
  windowEvent(c, n, lp::protocol::windowDidBecomeMain());
}

void windowDidResignKeyImp(id self, SEL, NSNotification* n) {
  auto* c = static_cast<RunnerController*>(self);
  if (!ended() && !fromParameterPanel(c, n)) stateKeeping(c, lp::protocol::windowDidResignKey());
}
void windowDidResignMainImp(id self, SEL, NSNotification* n) {
  auto* c = static_cast<RunnerController*>(self);
  if (!ended() && !fromParameterPanel(c, n)) stateKeeping(c, lp::protocol::windowDidResignMain());
}

void windowWillMiniaturizeImp(id self, SEL, NSNotification* n) {
  auto* c = static_cast<RunnerController*>(self);
  windowEvent(c, n, lp::protocol::windowWillMiniaturize());
}
void windowDidMiniaturizeImp(id self, SEL, NSNotification* n) {
  auto* c = static_cast<RunnerController*>(self);
  windowEvent(c, n, lp::protocol::windowDidMiniaturize());
}
void windowDidExposeImp(id self, SEL, NSNotification* n) {
  auto* c = static_cast<RunnerController*>(self);
  windowEvent(c, n, lp::protocol::windowDidExpose());
}
void windowDidChangeScreenImp(id self, SEL, NSNotification* n) {
  auto* c = static_cast<RunnerController*>(self);
  windowEvent(c, n, lp::protocol::windowDidChangeScreen());
}

void windowWillCloseImp(id self, SEL, NSNotification* n) {
  auto* c = static_cast<RunnerController*>(self);
  if (ended() || fromParameterPanel(c, n)) return;
  finalHandler(c, c->_winDictInput.get(), lp::protocol::windowWillClose());
  // The application then sends applicationWillTerminate:, which renders
  // its own frame with the link already stopped.
  NSApp->terminate(n);
}

}  // namespace lp::controller

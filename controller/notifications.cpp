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
#include "controller/termination_signals.h"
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

// The link's current time, or the cleared record (version 0, no valid
// video time) when it cannot tell or does not exist yet.
CVTimeStamp currentTime(CVDisplayLinkRef link) {
  CVTimeStamp now{};
  if (link) CVDisplayLinkGetCurrentTime(link, &now);
  return now;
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

// --- The five link behaviours ---------------------------------------------

void restarting(RunnerController* c, NSMutableDictionary* dict, NSString* key, NSObject* value,
                KeyLifetime lifetime = KeyLifetime::OneShot) {
  const CVTimeStamp now = currentTime(c->displayLink);
  stop(c->displayLink);
  notificationFrame(c, dict, key, value, now, lifetime);
  start(c->displayLink);  // whatever its state was on entry
}

void resuming(RunnerController* c, NSString* key) {
  CVDisplayLinkRef link = c->displayLink;
  CVTimeStamp now{};
  bool shiftDue = false;
  if (link) {
    if (!CVDisplayLinkIsRunning(link)) {
      // Paused: the link has to run to tell the time.
      CVDisplayLinkStart(link);
      shiftDue = true;
    }
    now = currentTime(link);
    CVDisplayLinkStop(link);
  }
  if (shiftDue) c->resumeShift(now);
  notificationFrame(c, c->_appDictInput.get(), key, kCFBooleanTrue, now);
  start(link);
}

enum class PauseRecord { Make, Skip };
void pausing(RunnerController* c, NSString* key, PauseRecord record) {
  CVTimeStamp now = c->pauseTime;
  if (isRunning(c->displayLink)) {
    now = currentTime(c->displayLink);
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
    now = currentTime(c->displayLink);
    stop(c->displayLink);
    c->pauseRecord(now);
  }
  notificationFrame(c, c->_winDictInput.get(), key, kCFBooleanTrue, now);
  if (wasRunning) start(c->displayLink);
}

// The link is never started again.
void finalHandler(RunnerController* c, NSMutableDictionary* dict, NSString* key) {
  const CVTimeStamp now = currentTime(c->displayLink);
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
  using SetObjectForKeyIMP = void (*)(id, SEL, NSObject*, NSObject*);
  const auto store = reinterpret_cast<SetObjectForKeyIMP>(dict->methodForSelector(setObjectForKey));
  NSString* const xKey = lp::protocol::windowXPosition();
  NSString* const yKey = lp::protocol::windowYPosition();
  NSString* const widthKey = lp::protocol::windowWidth();
  NSString* const heightKey = lp::protocol::windowHeight();
  OSSpinLockLock(&c->dictLock);
  store(dict, setObjectForKey, x.get(), xKey);
  store(dict, setObjectForKey, y.get(), yKey);
  store(dict, setObjectForKey, width.get(), widthKey);
  store(dict, setObjectForKey, height.get(), heightKey);
  OSSpinLockUnlock(&c->dictLock);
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

// --- Application delegate ---------------------------------------------------

void RunnerController::applicationWillHide(NSNotification*) {
  if (!ended()) pausing(this, lp::protocol::applicationWillHide(), PauseRecord::Make);
}
void RunnerController::applicationDidHide(NSNotification*) {
  if (!ended()) pausing(this, lp::protocol::applicationDidHide(), PauseRecord::Skip);
}
void RunnerController::applicationWillUnhide(NSNotification*) {
  if (!ended()) resuming(this, lp::protocol::applicationWillUnhide());
}
void RunnerController::applicationDidUnhide(NSNotification*) {
  applicationEvent(this, lp::protocol::applicationDidUnhide());
}
void RunnerController::applicationWillBecomeActive(NSNotification*) {
  if (!ended()) resuming(this, lp::protocol::applicationWillBecomeActive());
}
void RunnerController::applicationDidBecomeActive(NSNotification*) {
  applicationEvent(this, lp::protocol::applicationDidBecomeActive());
}
void RunnerController::applicationWillResignActive(NSNotification*) {
  if (!ended()) pausing(this, lp::protocol::applicationWillResignActive(), PauseRecord::Make);
}
void RunnerController::applicationDidResignActive(NSNotification*) {
  if (!ended()) pausing(this, lp::protocol::applicationDidResignActive(), PauseRecord::Skip);
}

void RunnerController::applicationWillTerminate(NSNotification*) {
  if (ended()) return;
  lp::controller::noteTerminationUnderway();
  finalHandler(this, _appDictInput.get(), lp::protocol::applicationWillTerminate());
  // The applyUpdates requests of the last frames, this one's among them,
  // are still queued and will never run: the preferences they carry are
  // written now, before the user defaults are synchronised.
  applyPreferenceUpdates();
  NSUserDefaults::standardUserDefaults()->synchronize();
  if (lp::options::flag(compositionDict.get(), lp::options::fadeInOut())) terminationFade(this);
  // The link stays stopped; the application ends the process.
}

void RunnerController::droppedFiles(NSArray* files) {
  // The array as received, not a copy; the view sends only non-empty ones.
  if (ended() || !files || files->count() == 0) return;
  restarting(this, _appDictInput.get(), lp::protocol::applicationDroppedFiles(), files);
}

void RunnerController::screenConfigurationChanged(NSNotification*) {
  if (ended()) return;
  const Ref<NSMutableArray> screens = NSMutableArray::arrayWithCapacity(8);
  const Ref<NSArray> all = NSScreen::screens();
  for (NSUInteger i = 0, n = all ? all->count() : 0; i < n; ++i) {
    screens->addObject(NSValue::valueWithRect(static_cast<NSScreen*>(all->objectAtIndex(i))->frame()));
  }
  // The list replaces the previous one and stays after the frame.
  restarting(this, _appDictInput.get(), lp::protocol::applicationScreenConfiguration(), screens.get(),
             KeyLifetime::Persistent);
}

// --- Window delegate ------------------------------------------------------------

void RunnerController::windowWillMove(NSNotification* n) { windowEvent(this, n, lp::protocol::windowWillMove()); }

void RunnerController::windowDidMove(NSNotification* n) {
  if (ended() || fromParameterPanel(this, n)) return;
  updatePositionAndSize(this);
  restarting(this, _winDictInput.get(), lp::protocol::windowDidMove(), kCFBooleanTrue);
}

NSSize RunnerController::windowWillResize(NSWindow* window, NSSize proposedSize) {
  // The composition hears that a resize is under way; it cannot change it.
  if (!ended() && !fromParameterPanel(this, window)) {
    restarting(this, _winDictInput.get(), lp::protocol::windowWillResize(), kCFBooleanTrue);
  }
  return proposedSize;
}

void RunnerController::windowDidResize(NSNotification* n) {
  if (ended() || fromParameterPanel(this, n)) return;
  updatePositionAndSize(this);
  restarting(this, _winDictInput.get(), lp::protocol::windowDidResize(), kCFBooleanTrue);
}

void RunnerController::windowDidBecomeKey(NSNotification* n) {
  windowEvent(this, n, lp::protocol::windowDidBecomeKey());
}
void RunnerController::windowDidBecomeMain(NSNotification* n) {
  windowEvent(this, n, lp::protocol::windowDidBecomeMain());
}

void RunnerController::windowDidResignKey(NSNotification* n) {
  if (!ended() && !fromParameterPanel(this, n)) stateKeeping(this, lp::protocol::windowDidResignKey());
}
void RunnerController::windowDidResignMain(NSNotification* n) {
  if (!ended() && !fromParameterPanel(this, n)) stateKeeping(this, lp::protocol::windowDidResignMain());
}

void RunnerController::windowWillMiniaturize(NSNotification* n) {
  windowEvent(this, n, lp::protocol::windowWillMiniaturize());
}
void RunnerController::windowDidMiniaturize(NSNotification* n) {
  windowEvent(this, n, lp::protocol::windowDidMiniaturize());
}
void RunnerController::windowDidExpose(NSNotification* n) { windowEvent(this, n, lp::protocol::windowDidExpose()); }
void RunnerController::windowDidChangeScreen(NSNotification* n) {
  windowEvent(this, n, lp::protocol::windowDidChangeScreen());
}

void RunnerController::windowWillClose(NSNotification* n) {
  if (ended() || fromParameterPanel(this, n)) return;
  finalHandler(this, _winDictInput.get(), lp::protocol::windowWillClose());
  // The application then sends applicationWillTerminate:, which renders
  // its own frame with the link already stopped.
  NSApp->terminate(n);
}

// --- Registration -----------------------------------------------------------------

namespace {

[[maybe_unused]] const bool registered = [] {
  using lp::rt::addInstanceMethod;
  using lp::rt::impOf;
  Class cls = RunnerController::classObject();
  addInstanceMethod(cls, "droppedFiles:", impOf<&RunnerController::droppedFiles>(), "v@:@");
  addInstanceMethod(cls, "screenConfigurationChanged:", impOf<&RunnerController::screenConfigurationChanged>(),
                    "v@:@");
  addInstanceMethod(cls, "applicationWillHide:", impOf<&RunnerController::applicationWillHide>(), "v@:@");
  addInstanceMethod(cls, "applicationDidHide:", impOf<&RunnerController::applicationDidHide>(), "v@:@");
  addInstanceMethod(cls, "applicationWillUnhide:", impOf<&RunnerController::applicationWillUnhide>(), "v@:@");
  addInstanceMethod(cls, "applicationDidUnhide:", impOf<&RunnerController::applicationDidUnhide>(), "v@:@");
  addInstanceMethod(cls, "applicationWillBecomeActive:", impOf<&RunnerController::applicationWillBecomeActive>(),
                    "v@:@");
  addInstanceMethod(cls, "applicationDidBecomeActive:", impOf<&RunnerController::applicationDidBecomeActive>(),
                    "v@:@");
  addInstanceMethod(cls, "applicationWillResignActive:", impOf<&RunnerController::applicationWillResignActive>(),
                    "v@:@");
  addInstanceMethod(cls, "applicationDidResignActive:", impOf<&RunnerController::applicationDidResignActive>(),
                    "v@:@");
  addInstanceMethod(cls, "applicationWillTerminate:", impOf<&RunnerController::applicationWillTerminate>(), "v@:@");
  addInstanceMethod(cls, "windowWillMove:", impOf<&RunnerController::windowWillMove>(), "v@:@");
  addInstanceMethod(cls, "windowDidMove:", impOf<&RunnerController::windowDidMove>(), "v@:@");
  addInstanceMethod(cls, "windowWillResize:toSize:", impOf<&RunnerController::windowWillResize>(),
                    "{NSSize=dd}@:@{NSSize=dd}");
  addInstanceMethod(cls, "windowDidResize:", impOf<&RunnerController::windowDidResize>(), "v@:@");
  addInstanceMethod(cls, "windowDidBecomeKey:", impOf<&RunnerController::windowDidBecomeKey>(), "v@:@");
  addInstanceMethod(cls, "windowDidBecomeMain:", impOf<&RunnerController::windowDidBecomeMain>(), "v@:@");
  addInstanceMethod(cls, "windowDidResignKey:", impOf<&RunnerController::windowDidResignKey>(), "v@:@");
  addInstanceMethod(cls, "windowDidResignMain:", impOf<&RunnerController::windowDidResignMain>(), "v@:@");
  addInstanceMethod(cls, "windowWillMiniaturize:", impOf<&RunnerController::windowWillMiniaturize>(), "v@:@");
  addInstanceMethod(cls, "windowDidMiniaturize:", impOf<&RunnerController::windowDidMiniaturize>(), "v@:@");
  addInstanceMethod(cls, "windowDidExpose:", impOf<&RunnerController::windowDidExpose>(), "v@:@");
  addInstanceMethod(cls, "windowDidChangeScreen:", impOf<&RunnerController::windowDidChangeScreen>(), "v@:@");
  addInstanceMethod(cls, "windowWillClose:", impOf<&RunnerController::windowWillClose>(), "v@:@");
  return true;
}();

}  // namespace

// Window control: applyUpdates, the one place where a conforming
// composition's outputs take effect. The frame loop asks the main thread for
// it after every frame of such a composition; each call applies the two
// output dictionaries that are current when it runs, in a fixed order:
// preferences, termination, cursor, window level, full screen and frame,
// the parameter panel's visibility and title, the window's title, shadow,
// opacity, background colour and mouse pass-through.
//
// Main thread only; the only writer of _isFullScreen, _motionLockout and
// _windowedSize. dictLock is held only while the newest outputs are
// referenced (OutputSwap::newest), prefsLock only while _prefs is replaced.
//
// Values are read as the platform reads them (an absent key is nil, nil is
// false or 0). A value of a kind the key cannot carry (a string as
// "windowFrame", a dictionary as a title, a number as the background
// colour) counts as absent for that key.
#include <algorithm>
#include <utility>
#include <vector>

#include "controller/implementation_cache.h"
#include "controller/runner_controller.h"
#include "controller/runner_controller_methods.h"
#include "controller/termination_signals.h"
#include "package/protocol_keys.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/media/ns_color.h"
#include "platform/appkit/windows/ns_screen.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_perform.h"
#include "platform/foundation/ns_user_defaults.h"
#include "platform/foundation/value_conversions.h"
#include "platform/graphics/cg_cursor.h"
#include "platform/graphics/cg_display.h"
#include "platform/runtime/runtime.h"
#include "views/runner_view.h"
#include "views/runner_window.h"

namespace lp::controller {
namespace {

// After the composition has moved or resized the window, this many further
// frame requests are let pass, so that the window manager's answer (and the
// composition's view of it) can settle before the next one.
constexpr std::uint32_t kMotionLockout = 7;
constexpr int kShieldingIndex = lp::protocol::kWindowLevelCount - 1;

using Outputs = OutputSwap::Outputs;

NSObject* valueOf(const NSDictionary* dictionary, NSString* key) {
  return dictionary ? dictionary->objectForKey(key) : nullptr;
}

template <class T>
T* valueOf(const NSDictionary* dictionary, NSString* key) {
  return lp::as<T>(valueOf(dictionary, key));
}

BOOL flagOf(const NSDictionary* dictionary, NSString* key) { return lp::boolValue(valueOf(dictionary, key)); }

// --- Preferences --------------------------------------------------------------

// Values the user defaults refused to store (what is not a property list: a
// colour, an image), by key. A composition sends its preferences with every
// frame; without this the same refusal would be attempted, and logged, on
// every one of them. Main thread.
std::vector<std::pair<Ref<NSString>, Ref<NSObject>>>& refusedValues() {
  static std::vector<std::pair<Ref<NSString>, Ref<NSObject>>> refused;
  return refused;
}

bool refusedBefore(const NSString* key, const NSObject* value) {
  for (const auto& [k, v] : refusedValues()) {
    if (k->isEqual(key)) return v.get() == value || (v && v->isEqual(value));
  }
  return false;
}

void noteRefusal(NSString* key, NSObject* value) {
  for (auto& [k, v] : refusedValues()) {
    if (k->isEqual(key)) {
      v = value;
      return;
    }
  }
  refusedValues().emplace_back(key, value);
}

void forgetRefusal(const NSString* key) {
  auto& refused = refusedValues();
  std::erase_if(refused, [key](const auto& entry) { return entry.first->isEqual(key); });
}

// Every key of the composition's preferences whose value the snapshot does
// not hold equal is written to the user defaults; the snapshot is then
// refreshed once. Keys are never removed here.
void applyPreferences(RunnerController& c, const NSDictionary* application) {
  const NSDictionary* preferences = valueOf<NSDictionary>(application, lp::protocol::applicationPreferences());
  if (!preferences) return;
  NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
  // Every writer of _prefs runs on the main thread: reading needs no lock.
  const NSDictionary* snapshot = c._prefs;
  bool wrote = false;
  for (const NSDictionary::Entry& entry : *preferences) {
    // The user defaults file its values under string keys only.
    NSString* key = lp::as<NSString>(entry.key.get());
    NSObject* value = entry.value;
    if (!key) continue;
    const NSObject* held = snapshot ? snapshot->objectForKey(key) : nullptr;
    // The snapshot's value is the receiver; a key it lacks always differs.
    if (held && held->isEqual(value)) continue;
    if (refusedBefore(key, value)) continue;
    defaults->setObject(value, key);
    const Ref<NSObject> stored = defaults->objectForKey(key);
    if (stored && stored->isEqual(value)) {
      wrote = true;
      forgetRefusal(key);
    } else {
      noteRefusal(key, value);
    }
  }
  if (!wrote) return;
  Ref<NSDictionary> fresh = defaults->dictionaryRepresentation();
  OSSpinLockLock(&c.prefsLock);
  c._prefs.swap(fresh);
  OSSpinLockUnlock(&c.prefsLock);
  // fresh now holds the old snapshot, dropped here, outside the lock.
}

// --- Termination and cursor -------------------------------------------------------

void applyTermination(const NSDictionary* application) {
  if (!flagOf(application, lp::protocol::applicationShouldTerminate())) return;
  // A termination under way has already rendered its last frame and is
  // writing the defaults; asking again would end the process in the middle.
  if (terminationUnderway()) return;
  // On the main thread with waiting: performed at once.
  lp::performSelectorOnMainThread(NSApp, LP_SEL("terminate:"), nullptr, YES);
}

// Never hides twice in a row; an output without "hideMouse" shows a hidden
// cursor again. Always the main display, whatever screen the window is on.
void applyCursor(const NSDictionary* application) {
  const bool hide = flagOf(application, lp::protocol::hideMouse());
  const bool visible = CGCursorIsVisible();
  if (hide && visible) {
    CGDisplayHideCursor(CGMainDisplayID());
  } else if (!hide && !visible) {
    CGDisplayShowCursor(CGMainDisplayID());
  }
}

// --- Level ------------------------------------------------------------------------

// A negative index has no entry in the table: the level stays, since
// dropping the window to the desktop by accident would hide it. Only a
// number or a string (which reads as one) is an index.
void applyLevel(RunnerController& c, const NSDictionary* window) {
  NSObject* value = valueOf(window, lp::protocol::windowLevel());
  if (!lp::as<NSNumber>(value) && !lp::as<NSString>(value)) return;
  const int index = lp::intValue(value);
  if (index < 0) return;
  const NSInteger level = windowLevelTable().levels[std::min(index, kShieldingIndex)];
  if (c.appWindow->level() == level) return;
  c.appWindow->setLevel(level);
  // The panel stays above the window it belongs to.
  if (c.parameterWindow) c.parameterWindow->setLevel(level + 1);
}

// --- Full screen and frame ---------------------------------------------------------

NSScreen* firstScreen(const NSArray* screens) {
  return screens->count() ? static_cast<NSScreen*>(screens->objectAtIndex(0)) : nullptr;
}

// A requested frame the window can take and the user can reach: each side
// at least the window's minimum, at most what all screens together span,
// and a frame that no screen shows any of moved onto the main screen, as
// near to where it was asked for as fits, title bar first.
NSRect usableFrame(const NSWindow* window, NSRect frame) {
  const NSSize minimum = window->minSize();
  frame.size.width = std::max(frame.size.width, minimum.width);
  frame.size.height = std::max(frame.size.height, minimum.height);

  const Ref<NSArray> screens = NSScreen::screens();
  if (screens->count() == 0) return frame;
  NSRect span = firstScreen(screens)->frame();
  for (const Ref<NSObject>& s : *screens) {
    const NSRect screen = static_cast<NSScreen*>(s.get())->frame();
    const double left = std::min(NSMinX(span), NSMinX(screen)), bottom = std::min(NSMinY(span), NSMinY(screen));
    span = NSMakeRect(left, bottom, std::max(NSMaxX(span), NSMaxX(screen)) - left,
                      std::max(NSMaxY(span), NSMaxY(screen)) - bottom);
  }
  frame.size.width = std::min(frame.size.width, std::max(span.size.width, minimum.width));
  frame.size.height = std::min(frame.size.height, std::max(span.size.height, minimum.height));
  if (lp::frameIsOnAScreen(frame)) return frame;

  const Ref<NSScreen> main = NSScreen::mainScreen();
  return lp::moveFrameOntoArea(frame, main ? main->visibleFrame() : firstScreen(screens)->frame());
}

// Covering frame: the window keeps its level and style and takes its
// screen's frame; the windowed frame is kept for the way back.
void coverScreen(RunnerController& c) {
  RunnerWindow* window = c.appWindow;
  c._windowedSize = window->frame();
  Ref<NSScreen> screen = window->screen();
  if (!screen) screen = NSScreen::mainScreen();
  if (screen) window->setFrame(screen->frame(), YES, NO);
}

void enterFullScreen(RunnerController& c) {
  const bool atShielding = c.appWindow->level() == windowLevelTable().levels[kShieldingIndex];
  // The view's own full-screen mode only at the shielding level and without
  // an aspect ratio to keep; when the view cannot take its screen, the
  // covering frame stands in, so that the way out has a frame to return to.
  if (!atShielding || c._aspectRatio != 0 || !c.runnerView ||
      !c.runnerView->enterFullScreenMode(c.appWindow->screen(), nullptr)) {
    coverScreen(c);
  }
  c._isFullScreen = true;
}

// The way out is the view's answer, not a memory of the way in.
void leaveFullScreen(RunnerController& c, const NSDictionary* window) {
  if (c.runnerView && c.runnerView->isInFullScreenMode()) {
    c.runnerView->exitFullScreenModeWithOptions(nullptr);
  } else if (!NSIsEmptyRect(c._windowedSize)) {
    const NSDictionary* request = valueOf<NSDictionary>(window, lp::protocol::windowFrame());
    const BOOL animate = flagOf(request, lp::protocol::frameAnimate());
    c.appWindow->setFrame(c._windowedSize, YES, animate);
  }
  c._isFullScreen = false;
}

// x and y are the origin of the window's frame, w and h the size of its
// content: the window input keys handed back unchanged move nothing.
void requestFrame(RunnerController& c, const NSDictionary* window) {
  if (c._motionLockout > 0) {
    --c._motionLockout;
    return;
  }
  const NSDictionary* request = valueOf<NSDictionary>(window, lp::protocol::windowFrame());
  if (!request) return;
  const int x = lp::intValue(request->objectForKey(lp::protocol::frameX()));
  const int y = lp::intValue(request->objectForKey(lp::protocol::frameY()));
  const int w = lp::intValue(request->objectForKey(lp::protocol::frameW()));
  const int h = lp::intValue(request->objectForKey(lp::protocol::frameH()));
  // The title bar's height is added in single precision, as measured.
  const float height = c._bordered ? static_cast<float>(h) + titleBarHeight() : static_cast<float>(h);
  NSRect requested = NSMakeRect(x, y, w, static_cast<double>(height));
  RunnerWindow* appWindow = c.appWindow;
  if (NSEqualRects(requested, appWindow->frame())) return;
  requested = usableFrame(appWindow, requested);
  if (NSEqualRects(requested, appWindow->frame())) return;
  appWindow->setFrame(requested, YES, lp::boolValue(request->objectForKey(lp::protocol::frameAnimate())));
  c._motionLockout = kMotionLockout;
}

void applyFullScreenAndFrame(RunnerController& c, const NSDictionary* window) {
  const bool fullScreen = flagOf(window, lp::protocol::windowFullscreen());
  if (fullScreen && !c._isFullScreen) {
    enterFullScreen(c);
  } else if (!fullScreen && c._isFullScreen) {
    leaveFullScreen(c, window);
  } else if (!fullScreen) {
    requestFrame(c, window);
  }
}

// --- Panel and window appearance ------------------------------------------------------

void applyPanel(RunnerController& c, const NSDictionary* window) {
  // A false or absent value never hides the panel.
  const bool visible = c.parameterWindow && c.parameterWindow->isVisible();
  if (!visible && flagOf(window, lp::protocol::parametersWindowVisible())) {
    lp::rt::msgSend<void>(&c, LP_SEL("parameters:"), static_cast<NSObject*>(&c));
  }
  NSString* title = valueOf<NSString>(window, lp::protocol::parametersWindowTitle());
  if (title && c.parameterWindow) c.parameterWindow->setTitle(title);
}

// Sent on every call: the window compares before it tells the window
// system, so an unchanged value costs no more than the comparison.
void applyAppearance(RunnerController& c, const NSDictionary* window) {
  RunnerWindow* appWindow = c.appWindow;
  // A borderless window shows no title.
  if (c._bordered) {
    if (NSString* title = valueOf<NSString>(window, lp::protocol::windowTitle())) appWindow->setTitle(title);
  }
  appWindow->setHasShadow(flagOf(window, lp::protocol::windowHasShadow()));
  appWindow->setOpaque(flagOf(window, lp::protocol::windowOpaque()));
  if (NSColor* color = valueOf<NSColor>(window, lp::protocol::windowBackgroundColor())) {
    appWindow->setBackgroundColor(color);
  }
  appWindow->setIgnoresMouseEvents(flagOf(window, lp::protocol::windowIgnoresMouseEvents()));
}

}  // namespace

void applyUpdatesImp(id self, SEL) {
  auto& c = *static_cast<RunnerController*>(self);
  Outputs outputs = c.outputSwap.newest();
  applyPreferences(c, outputs.application);
  // Preferences of the same output are written before the application ends.
  applyTermination(outputs.application);
  applyCursor(outputs.application);
  outputs.application = nullptr;
  if (c.appWindow) {
    applyLevel(c, outputs.window);
    applyFullScreenAndFrame(c, outputs.window);
    applyPanel(c, outputs.window);
    applyAppearance(c, outputs.window);
  }
}

}  // namespace lp::controller

// The termination's own: the requests of the last frames will never run.
void RunnerController::applyPreferenceUpdates() {
  const lp::controller::Outputs outputs = outputSwap.newest();
  lp::controller::applyPreferences(*this, outputs.application);
}

// The headless window system, for tests: a simulated desktop whose user a
// test plays, and whose window state it reads back.
//
// Supports: windows with frames, levels, visibility and stacking (higher
// level above, the last ordered front on top within a level), titles,
// alpha, shadow, opacity, background colour, mouse pass-through, minimum
// size and content aspect ratio (kept when the user resizes), file drops,
// minimising and covering a display; a pointer, the input focus and the
// application's activation as the test scripts them; a title bar of
// kTitleBarHeight points; the GL service's drawable sizes follow each
// window's content. The window manager honours every focus request.
// Cannot: show anything; there is no other application, so "another
// application took the focus" is simply no focus (deactivateApplication).
//
// Delivery: each action below happens at once: the window state changes,
// and the events it causes are handed to the application before the call
// returns (with everything else the window system had queued). To script
// input for later, queue actions at a refresh of the main display
// (atRefresh, script): they run from the run loop's event dispatch once the
// headless display clock (headless_display_clock.h) has reached that
// refresh. Events that the application's own calls cause (a focus request,
// a minimise) wait in the queue for the next dispatch:
// deliverPendingEvents() hands them over without a run-loop turn.
//
// Focus changes are reported once per change, with the final state: a
// window ordered out and another focused in the same turn gives one
// FocusChangedEvent.
//
// Each function works on the installed headless backend (installing it
// first) and asserts under another one. Main thread, except where noted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/windows/window_system.h"
#include "platform/backends/headless/headless_gl_service.h"
#include "platform/graphics/display_services.h"

class NSWindow;

namespace lp::headless {

inline constexpr double kTitleBarHeight = 22;

// --- Reading the state ----------------------------------------------------

struct WindowState {
  NSRect frame;
  std::string title;
  NSUInteger styleMask = 0;
  bool isPanel = false;
  NSInteger level = 0;
  bool shown = false;  // ordered in (whether minimised or not)
  bool miniaturized = false;
  // Off the screen by the application's Hide, still in the desktop's list
  // of windows (shown is false meanwhile).
  bool hiddenByApplication = false;
  double alpha = 1;
  bool hasShadow = true;
  bool opaque = true;
  WindowColor backgroundColor;
  bool ignoresMouseEvents = false;
  bool pointerHidden = false;  // setPointerHiddenOver
  bool acceptsFileDrops = false;
  NSSize minSize;
  NSSize contentAspectRatio;
  CGDirectDisplayID fullScreenDisplay = kCGNullDirectDisplay;  // covering this display, or none
  // How many times a setter above (frame, title, level, alpha, shadow,
  // opacity, colour, pass-through, drops, minimum size, aspect ratio, full
  // screen) was called, so that a test can see a call that changed nothing.
  std::uint64_t setterCalls = 0;
};

// The state of a window this window system made; std::nullopt for one it
// did not make (or destroyed). The NSWindow form answers std::nullopt while
// the window's creation is deferred.
std::optional<WindowState> windowState(const NativeWindow* window);
std::optional<WindowState> windowState(NSWindow* window);

// The shown, not minimised windows, front to back.
std::vector<const NativeWindow*> stackingOrder();
// The window with the input focus, or nullptr.
const NativeWindow* focusedWindow();
// How many windows exist now.
std::size_t windowCount();
// Whether the pointer is shown over the windows; the addresses handed to
// openURL, oldest first.
bool cursorVisible();
std::vector<std::string> openedURLs();
// The names last given to setWindowClass ("" when none was).
std::string windowClassName();
std::string windowInstanceName();
// The widths of the icon images last given to setApplicationIcon.
std::vector<int> applicationIconSizes();

// --- Painted windows (panels) ----------------------------------------------

// A window with a painter is painted at the end of each dispatch (so at
// the end of each action below) when it asked for it, or was shown,
// resized or exposed since; each window once a dispatch. Its painter draws
// into an offscreen framebuffer of the content's size in a context of its
// own (headless_paint_surface.h).

// How many times the window was painted since it got its painter; 0
// without one.
int paintCount(NSWindow* window);
// What the last paint drew, read back (rows bottom-up); empty before one.
Pixels paintedPixels(NSWindow* window);

// --- Playing the user ---------------------------------------------------------

// Moves the pointer (global coordinates). Over a window's content it gives
// that window a mouse-moved event, or, while a button is held, a drag event
// for the window that took the press.
void movePointer(NSPoint location);
NSPoint pointerLocation();  // any thread

// Presses and releases a mouse button (0 left, 1 right, 2 and up others)
// where the pointer is. A press on a window without the focus focuses it
// first (its press is then a first mouse); a press on its title bar only
// focuses. A window that ignores mouse events lets the press through.
// Answers whether a window got the press.
bool mouseDown(int button = 0, NSUInteger modifierFlags = 0);
void mouseUp(int button = 0, NSUInteger modifierFlags = 0);
// movePointer, then mouseDown and mouseUp with the click count.
bool click(NSPoint location, int button = 0, NSInteger clickCount = 1, NSUInteger modifierFlags = 0);
void scroll(double deltaX, double deltaY, NSUInteger modifierFlags = 0);

// A key the keyboard types: the characters it gives and its key code. For
// a single ASCII letter, digit, space, return, tab or escape, or a function
// key's private-use character, the key code is found when not given.
struct Key {
  std::string characters;  // what the key types (UTF-8); "\x1b" for Escape
  std::optional<std::uint16_t> keyCode;
};
// Key-down and key-up to the focused window, with these modifiers (the
// platform's bits: NSEventModifierFlagControl for Ctrl). Answers whether a
// window had the focus to take them.
bool pressKey(const Key& key, NSUInteger modifierFlags = 0);
bool keyDown(const Key& key, NSUInteger modifierFlags = 0, bool isARepeat = false);
bool keyUp(const Key& key, NSUInteger modifierFlags = 0);
// A modifier key went down or up: flags-changed with the new flags.
bool changeModifiers(NSUInteger modifierFlags);

// The user gives a shown window the focus (a click on its title bar, the
// window manager's switcher; a window the application's Hide put away
// comes back on the screen with it), or takes it from every window of the
// application (another application is activated). Answer whether anything
// changed.
bool focusWindow(NSWindow* window);
bool deactivateApplication();

// The user drags a shown window to a new frame origin (bottom-left, global
// coordinates), or its corner to a new frame size (the top-left corner
// stays; the minimum size and content aspect ratio are kept as a window
// manager keeps them), or presses its close or minimise button, or brings
// it back from the dock. Each answers whether the window could be acted on.
bool userMovesWindow(NSWindow* window, NSPoint origin);
bool userResizesWindow(NSWindow* window, NSSize frameSize);
bool userClosesWindow(NSWindow* window);
bool userMiniaturizesWindow(NSWindow* window);
bool userDeminiaturizesWindow(NSWindow* window);
// Part of the window must be drawn again.
bool exposeWindow(NSWindow* window);

// Files dragged over a global location of a shown window that accepts
// drops, from a source that allows the given operations: the answer the
// application gave (answerDrag), or nothing when the window could not take
// part or the application did not answer.
std::optional<NSUInteger> dragFilesOver(NSWindow* window, NSPoint location, NSUInteger sourceOperationMask);
// Files dropped at a global location on a shown window that accepts drops,
// from a source that allows the given operations (NSDragOperation bits).
// Answers whether the window took part.
bool dropFiles(NSWindow* window, NSPoint location, std::vector<std::string> paths, NSUInteger sourceOperationMask);

// Replaces the display list (see setDisplays in headless_display_services.h);
// the application hears of it as it would of a real change.
void setScreens(std::vector<DisplayInfo> displays);

// --- Time -----------------------------------------------------------------------

// The refresh of the main display the headless clock is at: 0 at the
// clock's start, one more for each period of the main display since (see
// stepRefreshes in headless_display_clock.h). Any thread.
std::uint64_t currentRefresh();

// Queues an action (any of the functions above) to run from the event
// dispatch once currentRefresh() has reached refresh; actions of one
// refresh run in the order they were queued.
void atRefresh(std::uint64_t refresh, std::function<void()> action);
struct ScriptedAction {
  std::uint64_t refresh = 0;
  std::function<void()> action;
};
void script(std::vector<ScriptedAction> actions);

// Hands every queued event (and every due scripted action's) to the
// application now.
void deliverPendingEvents();

// Forgets the queue and the scripted actions, takes the focus away (the
// application hears it, as from deactivateApplication), and puts the
// pointer back at the origin, shown, with no button held and no opened
// addresses. Windows stay: their NSWindows own them.
void resetWindowSystem();

}  // namespace lp::headless

// The window system a backend provides: native windows, the pointer, input
// focus, the event pump and file drops.
//
// This is the backend boundary only. Everything above it uses NSWindow,
// NSApplication and friends, which keep the logic that holds for every
// backend, once: content and frame rectangles, the order of delegate
// messages and notifications, activation and key/main bookkeeping, key
// equivalents, event routing along the responder chain, frame autosaving.
// A backend implements exactly what differs between window systems and
// reports what happened as the plain event structs below; appkit turns them
// into NSEvents and delegate messages.
//
// Geometry: every rectangle and point crossing this boundary is in the
// platform's convention (global, y up from the lower-left corner of the
// first display, in points). A window's frame includes its title bar; the
// backend converts to and from its window system's top-left coordinates
// and window-manager frame extents.
//
// Threads: unless a member says otherwise it runs on the main thread only.
// Setters are called only when the value changes (appkit compares first),
// so a backend may apply each call without checking.
#pragma once

#include "platform/appkit/media/image_codec.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/appkit/views/ns_event_types.h"
#include "platform/foundation/ns_geometry.h"
#include "platform/foundation/ns_run_loop.h"
#include "platform/graphics/cg_display_types.h"

namespace lp {

// A window of the window system. Each backend derives its own window type
// from it; appkit and the GL service hold it as an opaque handle. The
// window system that made a window destroys it (destroyWindow).
struct NativeWindow {
  virtual ~NativeWindow();

 protected:
  NativeWindow() = default;
};

// What kind of window to make; the window system may style them apart.
enum class NativeWindowKind {
  Normal,  // NSWindow: can take the focus and be the main window
  Panel,   // NSPanel: a utility window that floats with its application
};

// A window's initial state. The window is made hidden (ordered out).
struct NativeWindowSpec {
  NSRect frame;              // includes the title bar when styleMask is titled
  NSUInteger styleMask = 0;  // NSWindowStyleMask bits (ns_window.h)
  NativeWindowKind kind = NativeWindowKind::Normal;
  std::string title;
};

// A colour as the window system takes it: device RGB, 0..1 each.
struct WindowColor {
  double red = 0, green = 0, blue = 0, alpha = 0;
  friend bool operator==(const WindowColor&, const WindowColor&) = default;
};

// --- Events the window system reports ----------------------------------

// A keyboard, mouse, scroll, tablet, gesture or touch event.
struct InputEvent {
  NativeWindow* window = nullptr;  // the window it happened in (keys: the focused one); may be null
  NSEventType type = NSEventTypeMouseMoved;
  double timestamp = 0;          // seconds on lp::monotonicSeconds()'s clock
  NSPoint location;              // the pointer, global coordinates
  NSUInteger modifierFlags = 0;  // NSEventModifierFlag* bits
  std::uint16_t keyCode = 0;     // the platform's virtual key code (ns_event.h)
  std::string characters;        // UTF-8; keys only
  std::string charactersIgnoringModifiers;
  bool isARepeat = false;
  NSInteger clickCount = 0;    // 1 for a single click, 2 for a double one
  NSInteger buttonNumber = 0;  // 0 left, 1 right, 2 middle, 3... others
  double deltaX = 0, deltaY = 0, deltaZ = 0;
  double magnification = 0;  // magnify gestures
  double rotation = 0;       // rotate gestures, degrees
  double pressure = 0;       // tablets and mouse buttons (1 while down)
  // A mouse-down that brought a window the focus: the view gets it only if
  // it answers YES to acceptsFirstMouse:.
  bool firstMouse = false;
  // For NSEventTypeGesture events that carry touches: which stage.
  enum class TouchPhase { None, Began, Moved, Ended, Cancelled };
  TouchPhase touchPhase = TouchPhase::None;
};

// The user moved a window; frame is where it is now.
struct WindowMovedEvent {
  NativeWindow* window = nullptr;
  NSRect frame;
};

// The user resized a window (the window manager has applied the minimum
// size and aspect ratio it was given); frame is the proposed new frame.
// appkit asks the delegate and sets another frame if the answer differs.
struct WindowResizedEvent {
  NativeWindow* window = nullptr;
  NSRect frame;
};

// The input focus moved. focused is the window of this application that
// has it now, or null when none has it (another application took it).
// A backend reports the final state of a change once, not each step.
struct FocusChangedEvent {
  NativeWindow* focused = nullptr;
};

// The user (or the window manager) minimised or restored a window.
struct WindowMiniaturizedEvent {
  NativeWindow* window = nullptr;
  bool miniaturized = true;
};

// Part of a window became visible and must be drawn again.
struct WindowExposedEvent {
  NativeWindow* window = nullptr;
};

// The user asked to close a window (the close button, the window manager).
struct WindowCloseRequestedEvent {
  NativeWindow* window = nullptr;
};

// The window system says a window moved to another display (appkit also
// works this out from frames itself, so a backend may never send it), or,
// with no window, that the display list changed. appkit hears of display
// changes through the display services' reconfiguration callbacks as well,
// and posts its screen-parameters notification once per change of the list.
struct WindowScreenChangedEvent {
  NativeWindow* window = nullptr;
};

// Another application drags files over a window that accepts file drops:
// what would the window do with them? appkit asks the view under the
// pointer and answers with answerDrag. A window system whose drags cannot
// wait for the answer never sends this, and reports drops alone.
struct DragEnteredEvent {
  NativeWindow* window = nullptr;
  NSPoint location;                    // global coordinates
  NSUInteger sourceOperationMask = 0;  // NSDragOperation bits the source allows
};

// Files were dropped on a window that accepts file drops (after a
// DragEnteredEvent that the window did not refuse, where there was one).
struct FileDropEvent {
  NativeWindow* window = nullptr;
  NSPoint location;                    // global coordinates
  std::vector<std::string> paths;      // in the order the source gave them
  NSUInteger sourceOperationMask = 0;  // NSDragOperation bits the source allows
};

using WindowSystemEvent = std::variant<InputEvent, WindowMovedEvent, WindowResizedEvent, FocusChangedEvent,
                                       WindowMiniaturizedEvent, WindowExposedEvent, WindowCloseRequestedEvent,
                                       WindowScreenChangedEvent, DragEnteredEvent, FileDropEvent>;

// Where the window system delivers its events: appkit's application.
class WindowEventSink {
 public:
  virtual ~WindowEventSink();
  // Main thread. One event; it may call back into the window system.
  virtual void handleWindowSystemEvent(const WindowSystemEvent& event) = 0;
};

// --- Windows whose content appkit draws (panels) ----------------------

// Where a painter draws: the window's content, whole.
struct PaintTarget {
  int pixelWidth = 0, pixelHeight = 0;  // the drawable, in pixels
  double width = 0, height = 0;         // the content, in points
  unsigned framebuffer = 0;             // bound for drawing (0: the window system's own)
};

// Draws a window's content with OpenGL: appkit's panels draw their view
// trees through one (panel_painter.h). The window system keeps a GL
// context of its own for each painted window, which nobody else sees.
class WindowPainter {
 public:
  virtual ~WindowPainter();
  // Main thread, never the display link's; from the window system's
  // dispatchEvents() after the events it delivered. The window's context is
  // current (a compatibility profile of 3.0 or later where the driver has
  // one), target.framebuffer is bound and the viewport covers it. The
  // painter draws everything (the drawable's earlier contents are
  // undefined); the window system presents the result when this returns
  // and then makes current again what was current on the thread before.
  virtual void paint(const PaintTarget& target) = 0;
  // Main thread, with the same context current: the window system is about
  // to forget the painter (setWindowPainter again, destroyWindow) and the
  // painter frees what it made in the context. Only after at least one
  // paint since the painter was set.
  virtual void releasePaintResources() = 0;
};

// --- The window system ---------------------------------------------------

// The run loop waits on the window system (RunLoopEventSource); its
// dispatchEvents() hands every event that has arrived, in order, to the
// sink set with setEventSink. Events that arrive before a sink is set are
// kept until there is one.
class WindowSystem : public RunLoopEventSource {
 public:
  ~WindowSystem() override;

  // Any thread. The backend's name, as registered ("sdl", "headless").
  virtual const char* name() const = 0;

  // Main thread. Where dispatchEvents() delivers; nullptr stops delivery
  // (events are kept). The sink is not owned.
  virtual void setEventSink(WindowEventSink* sink) = 0;

  // Any thread. The height a standard title bar adds above a window's
  // content, in points. Known before any window exists and constant for the
  // process (a backend that cannot measure it gives its window manager's
  // usual height).
  virtual double titleBarHeight() const = 0;

  // --- Windows. Every member taking a window needs one made here and not
  // yet destroyed.

  // A new hidden window with windowSpec's state and otherwise the defaults:
  // level 0, alpha 1, a shadow, opaque, the window system's own background
  // colour, no minimum size or aspect ratio, taking mouse events and no file
  // drops, not minimised, not full screen. Never null: a backend that
  // cannot make a real window (its display went away) gives one that
  // records its state and shows nothing, and logs one line naming itself.
  // The window system owns the window until destroyWindow.
  virtual NativeWindow* createWindow(const NativeWindowSpec& windowSpec) = 0;
  // Hides and destroys the window. No event names it afterwards; events
  // already delivered are the caller's to forget.
  virtual void destroyWindow(NativeWindow* window) = 0;

  // The frame the window system has for the window now.
  virtual NSRect frame(NativeWindow* window) const = 0;
  // Moves and sizes the window. Reports no WindowMovedEvent for the change
  // itself; a window manager that places the window elsewhere is reported
  // as a move.
  virtual void setFrame(NativeWindow* window, NSRect frame) = 0;
  // The smallest frame size the user may resize to (0 x 0: none).
  virtual void setMinSize(NativeWindow* window, NSSize frameSize) = 0;
  // The content proportions kept while the user resizes (0 x 0: none).
  virtual void setContentAspectRatio(NativeWindow* window, NSSize ratio) = 0;

  virtual void setTitle(NativeWindow* window, std::string_view title) = 0;
  // The platform's window level numbers (CGWindowLevelForKey): higher
  // levels stay above lower ones; within a level the last ordered front is
  // on top.
  virtual void setLevel(NativeWindow* window, NSInteger level) = 0;
  // Shows the window and puts it on top of its level. Does not focus it.
  virtual void orderFront(NativeWindow* window) = 0;
  // Hides the window. If it had the focus, the focus leaves it and a
  // FocusChangedEvent follows.
  virtual void orderOut(NativeWindow* window) = 0;
  // The application's Hide (true) and unhide (false) for a shown window.
  // Hidden, the window is off the screen but stays where the desktop lists
  // windows (a task list), so that the user can bring it back from there;
  // that arrives as a FocusChangedEvent for it (appkit then unhides the
  // application). Never reported as minimising. Unhiding shows the window
  // again on top of its level without focusing it, as orderFront does, and
  // does so for a window that was not hidden too. A panel is ordered out
  // and in.
  virtual void setApplicationHidden(NativeWindow* window, bool hidden) = 0;
  // Asks for the input focus for a shown window. The change arrives as a
  // FocusChangedEvent; should the focus not come (the window manager
  // refuses) or not stay, a FocusChangedEvent says where it is once the
  // request is over, even if it is where it was, since the caller may
  // have taken the window as key meanwhile.
  virtual void requestFocus(NativeWindow* window) = 0;

  virtual void setAlpha(NativeWindow* window, double alpha) = 0;  // 0..1, the whole window
  virtual void setHasShadow(NativeWindow* window, bool shadow) = 0;
  // false: the window's transparent pixels show what is behind it.
  virtual void setOpaque(NativeWindow* window, bool opaque) = 0;
  virtual void setBackgroundColor(NativeWindow* window, WindowColor color) = 0;
  // true: pointer events pass through the window to what is below.
  virtual void setIgnoresMouseEvents(NativeWindow* window, bool ignores) = 0;
  // true: the window takes part in file drops (FileDropEvent).
  virtual void setAcceptsFileDrops(NativeWindow* window, bool accepts) = 0;
  // The answer to the latest DragEnteredEvent for the window: the
  // NSDragOperation the view would perform (NSDragOperationNone refuses).
  // The window system tells the drag's source; only a drag that was not
  // refused can end in a FileDropEvent.
  virtual void answerDrag(NativeWindow* window, NSUInteger operation) = 0;

  // Covers `display` with the window's content, above everything, without
  // decoration (kCGNullDirectDisplay: back to its own frame). While covering,
  // frame() still answers the window's own frame.
  virtual void setFullScreen(NativeWindow* window, CGDirectDisplayID display) = 0;

  // Minimises the window; the change arrives as a WindowMiniaturizedEvent.
  virtual void miniaturize(NativeWindow* window) = 0;
  // Restores a minimised window; arrives as a WindowMiniaturizedEvent.
  virtual void deminiaturize(NativeWindow* window) = 0;

  // --- Painted windows

  // From now on `painter` (not owned; nullptr: none) draws the window's
  // content. The window system paints a shown window when it is first
  // shown, exposed or resized, and after requestRedraw, always from
  // dispatchEvents() on the main thread. A window without a painter shows
  // its background colour or what a GL service context draws into it.
  virtual void setWindowPainter(NativeWindow* window, WindowPainter* painter) = 0;
  // The window's painter should draw again: the window system paints once
  // at its next dispatchEvents() however many requests came before, and
  // wakes its wait for that. Nothing for a window without a painter; a
  // hidden one paints when it is shown.
  virtual void requestRedraw(NativeWindow* window) = 0;

  // --- The pointer

  // Any thread (the frame loop asks on the display link's thread). Where
  // the pointer is now, global coordinates; the last known place when it is
  // outside every window of this application.
  virtual NSPoint pointerLocation() const = 0;
  // Shows or hides the pointer over this application's windows.
  virtual void setCursorVisible(bool visible) = 0;
  // Hides the pointer while it is over `window` (true), whatever
  // setCursorVisible says, or lets it show there as the application's
  // cursor does (false, the state a window is made in).
  virtual void setPointerHiddenOver(NativeWindow* window, bool hidden) = 0;

  // --- The desktop

  // The names the desktop knows this application's windows by (X11's
  // WM_CLASS: `instance`, the executable's name, and `className`, the
  // application's name, which task bars show and desktop entries'
  // StartupWMClass match), for the windows there are and those made later.
  // An empty name leaves the backend's default (the executable's name).
  virtual void setWindowClass(std::string_view instance, std::string_view className) = 0;

  // The application's icon at the sizes given (square RGBA images, largest
  // first; X11's _NET_WM_ICON), for the windows there are and those made
  // later. Empty: no icon.
  virtual void setApplicationIcon(const std::vector<RasterImage>& sizes) = 0;

  // Hands an address to the desktop's handler for it. true when it was
  // handed on; the caller has already checked the address is acceptable.
  virtual bool openURL(const std::string& address) = 0;
};

// The installed window system. Main thread, except for the members that
// say otherwise. Asserts that a backend is installed; lives until the
// process ends.
WindowSystem& windowSystem();

// For lp::installBackend (platform/backends/backend.h): appkit owns the
// window system from now on. A second call replaces and destroys
// the first, which must have no windows left.
void setWindowSystem(std::unique_ptr<WindowSystem> system);

}  // namespace lp

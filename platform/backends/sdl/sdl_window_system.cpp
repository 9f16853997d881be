// The SDL backend's window system: SDL2 windows on X11, with X11 calls for
// what SDL2 lacks.
//
// Supports: windows of every style mask (decorations and the actions the
// window manager offers through _MOTIF_WM_HINTS; utility panels of type
// _NET_WM_WINDOW_TYPE_UTILITY, transient for the main window); frames in
// the platform's coordinates with the title bar measured once at start-up
// (_NET_FRAME_EXTENTS of a probe window; 0 without a window manager);
// move, resize, minimum size and content aspect ratio (size hints, aspect
// min = max); levels as _NET_WM_STATE_BELOW / normal / _NET_WM_STATE_ABOVE,
// and a shielding-level window that covers a display exactly made full
// screen on it; titles; opacity (_NET_WM_WINDOW_OPACITY); opaque or not,
// with the background colour under a transparent surface's pixels; mouse
// pass-through (an empty XShape input region); order front without taking
// the focus, order out, focus requests, miniaturise and restore, the
// application's Hide as iconifying (kept in the task list); full
// screen on a given display and back to the saved frame; WM_CLASS; the
// close button as a close request; keys (with text input), buttons,
// motion, wheel, a touch as the left button at the finger, multi-finger
// gestures; focus changes reported once they settle (a gain before the
// keys that came with it); file drops through XDND (the view under the
// drag asked first, only file URIs taken, decoded); display
// changes passed to the reconfiguration callbacks; the cursor; addresses
// through xdg-open; painted windows (panels), each drawn by its painter in
// a GL context of its own on the window, from the main thread's dispatch.
// Without a window manager (a kiosk under xinit) it does a manager's part
// itself: levels by restacking (again whenever another client maps or
// restacks a window), the focus with XSetInputFocus, full screen by
// covering the display's area, frames without decorations.
// Cannot: draw a shadow where no compositor runs (the request is
// recorded); pass clicks through where the X server lacks the SHAPE
// extension or off X11 (Wayland: the X11 extras do nothing, the rest
// works).
#include "platform/backends/sdl/sdl_window_system.h"

#include "platform/appkit/app/ns_dragging.h"
#include "platform/appkit/app/url_opener.h"
#include "platform/backends/sdl/sdl_event_translator.h"
#include "platform/backends/sdl/sdl_paint_context.h"
#include "platform/backends/sdl/sdl_session.h"
#include "platform/backends/sdl/sdl_test_hooks.h"
#include "platform/foundation/ns_timer.h"
#include "platform/graphics/cg_window_level.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <thread>
#include <utility>

namespace lp::sdl {
namespace {

constexpr NSUInteger kStyleTitled = 1, kStyleResizable = 8;

// How long the window system waits for the window manager after mapping a
// window, for its frame and its place. Generous: a loaded machine is slow,
// and the wait ends as soon as the state is there.
constexpr double kPlacementWaitSeconds = 1.0;
// SDL's pump also keeps timers of its own (a focus change it holds back,
// the screensaver's heartbeat, the input method's messages): a dispatch
// after a wake that the connection had no part in still runs it when the
// last run is this old.
constexpr double kQuietPumpGapSeconds = 0.1;

bool namesWindow(const WindowSystemEvent& event, const NativeWindow* window) {
  return std::visit(
      [window](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, FocusChangedEvent>) {
          return e.focused == window;
        } else {
          return e.window == window;
        }
      },
      event);
}

class SdlWindowSystem final : public WindowSystem {
 public:
  explicit SdlWindowSystem(Session& session) : session_(session), translator_(session) {
    if (session_.videoAvailable()) {
      wakeEvent_ = SDL_RegisterEvents(1);
    }
    if (!session_.windowManagerRuns()) {
      session_.side().watchStacking();
    }
  }

  ~SdlWindowSystem() override {
    painted_.clear();
    for (auto& w : owned_) {
      if (w->window != nullptr) {
        SDL_DestroyWindow(w->window);
      }
    }
  }

  const char* name() const override { return "sdl"; }

  void setEventSink(WindowEventSink* sink) override { sink_ = sink; }

  double titleBarHeight() const override { return session_.titleBarHeight(); }

  NativeWindow* createWindow(const NativeWindowSpec& windowSpec) override {
    auto owned = std::make_unique<SdlWindow>();
    SdlWindow* w = owned.get();
    w->windowSpec = windowSpec;
    w->frame = windowSpec.frame;
    w->format = session_.windowFormat();
    if (session_.videoAvailable()) {
      const SDL_Rect content = session_.toSdl(contentOf(*w, windowSpec.frame));
      Uint32 flags = SDL_WINDOW_HIDDEN;
      if (windowSpec.styleMask & kStyleResizable) {
        flags |= SDL_WINDOW_RESIZABLE;
      }
      if ((windowSpec.styleMask & kStyleTitled) == 0) {
        flags |= SDL_WINDOW_BORDERLESS;
      }
      if (windowSpec.kind == NativeWindowKind::Panel) {
        flags |= SDL_WINDOW_UTILITY;
      }
      // Only panels are painted, by SDL's GL.
      w->window = session_.makeWindow(windowSpec.title.c_str(),
                                      SDL_Rect{content.x, content.y, std::max(1, content.w), std::max(1, content.h)},
                                      flags, w->format, windowSpec.kind == NativeWindowKind::Panel);
      if (w->window == nullptr) {
        std::fprintf(stderr, "SDL: could not create a window (%s); it will show nothing\n", SDL_GetError());
      }
    }
    if (w->window != nullptr) {
      w->id = SDL_GetWindowID(w->window);
      w->xwindow = xWindowOf(w->window);
      SDL_SetWindowMinimumSize(w->window, 1, 1);
    }
    if (w->xwindow != 0) {
      X11Extras& x = session_.x11();
      x.setStyle(w->xwindow, windowSpec.styleMask);
      x.setUtilityType(w->xwindow, windowSpec.kind == NativeWindowKind::Panel);
      x.setWindowClass(w->xwindow, session_.windowInstance(), session_.windowClass());
      x.setClientIdentity(w->xwindow);
      x.setIcon(w->xwindow, session_.applicationIcon());
    }
    session_.addWindow(w);
    owned_.push_back(std::move(owned));
    updateTransients();
    return w;
  }

  void destroyWindow(NativeWindow* window) override {
    auto* w = static_cast<SdlWindow*>(window);
    std::erase(pointerHidden_, w);
    forgetPainter(*w);
    painted_.erase(w);
    translator_.forgetWindow(w);
    session_.removeWindow(w);
    queue_.erase(
        std::remove_if(queue_.begin(), queue_.end(), [w](const WindowSystemEvent& e) { return namesWindow(e, w); }),
        queue_.end());
    if (w->window != nullptr) {
      SDL_DestroyWindow(w->window);
      w->window = nullptr;
    }
    owned_.erase(std::remove_if(owned_.begin(), owned_.end(), [w](const auto& p) { return p.get() == w; }),
                 owned_.end());
    updateTransients();
  }

  NSRect frame(NativeWindow* window) const override { return static_cast<SdlWindow*>(window)->frame; }

  void setFrame(NativeWindow* window, NSRect frame) override {
    auto* w = static_cast<SdlWindow*>(window);
    w->frame = frame;
    if (w->fullScreenDisplay != kCGNullDirectDisplay) {
      // Recorded: the window returns to it when it leaves full screen.
      return;
    }
    if (w->shieldCovering && !shieldShouldCover(*w)) {
      leaveShieldCovering(*w);
    }
    applyGeometry(*w);
    updateShieldCovering(*w);
    markForPaint(w);
  }

  void setMinSize(NativeWindow* window, NSSize frameSize) override {
    auto* w = static_cast<SdlWindow*>(window);
    w->minSize = frameSize;
    if (w->window == nullptr) {
      return;
    }
    const double top = w->titled() ? session_.titleBarHeight() : 0;
    const int minW = std::max(1, static_cast<int>(std::lround(frameSize.width)));
    const int minH = std::max(1, static_cast<int>(std::lround(frameSize.height - top)));
    SDL_SetWindowMinimumSize(w->window, minW, minH);
    session_.x11().flush();
  }

  void setContentAspectRatio(NativeWindow* window, NSSize ratio) override {
    auto* w = static_cast<SdlWindow*>(window);
    w->aspect = ratio;
    if (w->xwindow != 0) {
      session_.x11().setAspectRatio(w->xwindow, ratio.width, ratio.height);
      session_.x11().flush();
    }
  }

  void setTitle(NativeWindow* window, std::string_view title) override {
    auto* w = static_cast<SdlWindow*>(window);
    w->windowSpec.title = std::string(title);
    if (w->window != nullptr) {
      SDL_SetWindowTitle(w->window, w->windowSpec.title.c_str());
      session_.x11().flush();
    }
  }

  void setLevel(NativeWindow* window, NSInteger level) override {
    auto* w = static_cast<SdlWindow*>(window);
    w->level = level;
    applyLevel(*w);
    updateShieldCovering(*w);
    restackLevels();
  }

  void orderFront(NativeWindow* window) override {
    auto* w = static_cast<SdlWindow*>(window);
    if (w->window == nullptr) {
      w->shown = true;
      return;
    }
    if (w->shown) {
      if (w->miniaturized) {
        SDL_RestoreWindow(w->window);
      }
      session_.x11().raise(w->xwindow);
      restackLevels();
      return;
    }
    X11Extras& x = session_.x11();
    markForPaint(w);
    if (w->xwindow != 0) {
      x.setNoFocusOnMap(w->xwindow);
      applyLevel(*w);
      session_.side().followPointerOver(w->xwindow);
    }
    translator_.setPlacing(w, true);
    SDL_ShowWindow(w->window);
    w->shown = true;
    if (w->xwindow != 0 && session_.windowManagerRuns() && w->fullScreenDisplay == kCGNullDirectDisplay &&
        !w->shieldCovering) {
      // A manager places a new window's frame where its content was
      // asked to be; once it says how large its frame is, the content
      // goes where it belongs.
      std::optional<FrameExtents> extents;
      pollPumping(kPlacementWaitSeconds,
                  [&] { return (extents = x.frameExtents(w->xwindow)).has_value() && x.isMapped(w->xwindow); });
      const SDL_Rect wanted = session_.toSdl(contentOf(*w, w->frame));
      auto placed = [&] {
        auto now = x.contentRect(w->xwindow);
        return now && now->x == wanted.x && now->y == wanted.y;
      };
      if (extents && !placed()) {
        x.moveContent(w->xwindow, wanted.x, wanted.y, *extents);
        pollPumping(kPlacementWaitSeconds, placed);
      }
    }
    w->everShown = true;
    restackLevels();
    translator_.setPlacing(w, false);
    // A manager that put the window elsewhere moved it.
    translator_.syncGeometry(w, queue_);
    if (w->ignoresMouse && w->xwindow != 0) {
      x.setPassThrough(w->xwindow, true);
    }
    x.flush();
  }

  void orderOut(NativeWindow* window) override {
    auto* w = static_cast<SdlWindow*>(window);
    w->shown = false;
    w->hiddenByApplication = false;
    if (w->window != nullptr) {
      SDL_HideWindow(w->window);
    }
  }

  void setApplicationHidden(NativeWindow* window, bool hidden) override {
    auto* w = static_cast<SdlWindow*>(window);
    if (!hidden) {
      if (std::exchange(w->hiddenByApplication, false) && w->window != nullptr) {
        SDL_RestoreWindow(w->window);
        session_.x11().raise(w->xwindow);
        session_.x11().flush();
      } else {
        orderFront(w);
      }
      return;
    }
    // Iconified, the window stays in the window manager's list, where
    // the user finds it again. Without a manager nobody lists windows,
    // and a panel goes with its main window.
    if (w->window == nullptr || !w->shown || !session_.windowManagerRuns() ||
        w->windowSpec.kind == NativeWindowKind::Panel) {
      orderOut(w);
      return;
    }
    w->hiddenByApplication = true;
    SDL_MinimizeWindow(w->window);
    session_.x11().flush();
  }

  void requestFocus(NativeWindow* window) override {
    auto* w = static_cast<SdlWindow*>(window);
    if (w->window == nullptr || !w->shown) {
      return;
    }
    translator_.expectFocus(w, monotonicSeconds());
    if (w->xwindow != 0 && !session_.windowManagerRuns()) {
      // Nobody hands out the focus: the window takes it, raised, as
      // soon as the server shows it (the focus needs a viewable window).
      X11Extras& x = session_.x11();
      pollPumping(kPlacementWaitSeconds, [&] { return x.isMapped(w->xwindow); });
      x.raise(w->xwindow);
      x.activate(w->xwindow);
      restackLevels();
    } else if (w->xwindow != 0) {
      session_.x11().activate(w->xwindow);
      session_.x11().flush();
    } else {
      SDL_RaiseWindow(w->window);
    }
  }

  void setAlpha(NativeWindow* window, double alpha) override {
    auto* w = static_cast<SdlWindow*>(window);
    w->alpha = alpha;
    if (w->window != nullptr) {
      SDL_SetWindowOpacity(w->window, static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
      session_.x11().flush();
    }
  }

  void setHasShadow(NativeWindow* window, bool shadow) override {
    auto* w = static_cast<SdlWindow*>(window);
    w->hasShadow = shadow;
    if (w->xwindow != 0) {
      session_.x11().setShadow(w->xwindow, shadow);
      session_.x11().flush();
    }
  }

  void setOpaque(NativeWindow* window, bool opaque) override {
    auto* w = static_cast<SdlWindow*>(window);
    w->opaque = opaque;
    w->windowOpaque = opaque;
  }

  void setBackgroundColor(NativeWindow* window, WindowColor color) override {
    auto* w = static_cast<SdlWindow*>(window);
    w->background = color;
    w->backgroundRGBA[0] = static_cast<float>(std::clamp(color.red, 0.0, 1.0));
    w->backgroundRGBA[1] = static_cast<float>(std::clamp(color.green, 0.0, 1.0));
    w->backgroundRGBA[2] = static_cast<float>(std::clamp(color.blue, 0.0, 1.0));
    w->backgroundRGBA[3] = static_cast<float>(std::clamp(color.alpha, 0.0, 1.0));
    w->composeBackground = color.alpha > 0;
  }

  void setIgnoresMouseEvents(NativeWindow* window, bool ignores) override {
    auto* w = static_cast<SdlWindow*>(window);
    w->ignoresMouse = ignores;
    if (w->xwindow != 0) {
      session_.x11().setPassThrough(w->xwindow, ignores);
      session_.x11().flush();
    }
  }

  void setAcceptsFileDrops(NativeWindow* window, bool accepts) override {
    auto* w = static_cast<SdlWindow*>(window);
    w->acceptsDrops = accepts;
    session_.side().setDropTarget(w->xwindow, accepts);
  }

  void answerDrag(NativeWindow*, NSUInteger operation) override {
    // The platform's operation as XDND's action (the render view
    // answers copy or none).
    const char* action = nullptr;
    if (operation & (NSDragOperationCopy | NSDragOperationGeneric)) {
      action = "XdndActionCopy";
    } else if (operation & NSDragOperationLink) {
      action = "XdndActionLink";
    } else if (operation & NSDragOperationMove) {
      action = "XdndActionMove";
    } else if (operation & NSDragOperationPrivate) {
      action = "XdndActionPrivate";
    }
    session_.side().answerDrag(action);
  }

  void setFullScreen(NativeWindow* window, CGDirectDisplayID display) override {
    auto* w = static_cast<SdlWindow*>(window);
    if (display == kCGNullDirectDisplay) {
      if (w->fullScreenDisplay == kCGNullDirectDisplay) {
        return;
      }
      w->fullScreenDisplay = kCGNullDirectDisplay;
      if (w->window != nullptr && w->sdlFullScreen) {
        SDL_SetWindowFullscreen(w->window, 0);
      }
      w->sdlFullScreen = false;
      applyLevel(*w);
      translator_.setPlacing(w, true);
      applyGeometry(*w);
      waitForContent(*w);
      translator_.setPlacing(w, false);
      updateShieldCovering(*w);
      return;
    }
    if (w->shieldCovering) {
      leaveShieldCovering(*w);
    }
    w->fullScreenDisplay = display;
    if (w->window == nullptr) {
      return;
    }
    const int index = session_.sdlDisplayIndex(display);
    if (w->xwindow != 0 && !session_.windowManagerRuns()) {
      // SDL asks the window manager for full screen; with none, the
      // window covers the display's area itself, above the others.
      NSRect area{};
      for (const DisplayInfo& d : session_.displays()) {
        if (d.id == display) {
          area = d.frame;
        }
      }
      const SDL_Rect bounds = session_.toSdl(area);
      translator_.setPlacing(w, true);
      SDL_SetWindowSize(w->window, std::max(1, bounds.w), std::max(1, bounds.h));
      SDL_SetWindowPosition(w->window, bounds.x, bounds.y);
      translator_.setPlacing(w, false);
      restackLevels();
      session_.x11().flush();
      return;
    }
    if (index >= 0) {
      // SDL covers the display the window is on: put it there first.
      SDL_Rect bounds{};
      SDL_GetDisplayBounds(index, &bounds);
      SDL_SetWindowPosition(w->window, bounds.x, bounds.y);
    }
    SDL_SetWindowFullscreen(w->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    w->sdlFullScreen = true;
    if (w->xwindow != 0) {
      session_.x11().setState(w->xwindow, "ABOVE", true, w->shown);
      session_.x11().flush();
    }
  }

  void miniaturize(NativeWindow* window) override {
    auto* w = static_cast<SdlWindow*>(window);
    if (w->window != nullptr && w->shown) {
      SDL_MinimizeWindow(w->window);
    } else if (!w->miniaturized) {
      // Nothing on screen to minimise: the state alone changes.
      w->miniaturized = true;
      queue_.push_back(WindowMiniaturizedEvent{w, true});
    }
  }

  void deminiaturize(NativeWindow* window) override {
    auto* w = static_cast<SdlWindow*>(window);
    if (w->window != nullptr && w->shown) {
      SDL_RestoreWindow(w->window);
    } else if (w->miniaturized) {
      w->miniaturized = false;
      queue_.push_back(WindowMiniaturizedEvent{w, false});
    }
  }

  // --- Painted windows

  void setWindowPainter(NativeWindow* window, WindowPainter* painter) override {
    auto* w = static_cast<SdlWindow*>(window);
    forgetPainter(*w);
    if (painter == nullptr) {
      return;
    }
    Painted& p = painted_[w];
    p.painter = painter;
    p.needsPaint = true;
    wake();
  }

  void requestRedraw(NativeWindow* window) override {
    auto found = painted_.find(static_cast<SdlWindow*>(window));
    if (found == painted_.end() || found->second.painter == nullptr || found->second.needsPaint) {
      return;
    }
    found->second.needsPaint = true;
    wake();
  }

  NSPoint pointerLocation() const override {
    // The server's pointer, wherever it is (the side connection follows
    // it over our windows): the last SDL event in one of our windows says
    // nothing once the pointer has left them.
    if (auto p = session_.side().pointer()) {
      return session_.pointToPlatform(p->x, p->y);
    }
    return translator_.pointer();
  }

  void setCursorVisible(bool visible) override {
    if (session_.videoAvailable()) {
      SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
      // SDL puts its cursor back on every window it shows it on.
      reapplyHiddenPointers();
    }
  }

  void setPointerHiddenOver(NativeWindow* window, bool hidden) override {
    auto* w = static_cast<SdlWindow*>(window);
    if (hidden) {
      if (std::find(pointerHidden_.begin(), pointerHidden_.end(), w) == pointerHidden_.end()) {
        pointerHidden_.push_back(w);
      }
    } else {
      std::erase(pointerHidden_, w);
    }
    if (w->xwindow == 0) {
      return;
    }
    if (hidden) {
      session_.x11().setBlankCursor(w->xwindow);
    } else if (session_.videoAvailable()) {
      // SDL defines its current cursor on every window again.
      SDL_SetCursor(nullptr);
      reapplyHiddenPointers();
    }
  }

  void setWindowClass(std::string_view instance, std::string_view name) override {
    session_.setWindowClass(std::string(instance), std::string(name));
  }

  void setApplicationIcon(const std::vector<RasterImage>& sizes) override { session_.setApplicationIcon(sizes); }

  bool openURL(const std::string& address) override { return launchXdgOpen(address); }

  // --- The event pump

  void waitForEvents(double timeoutSeconds) override {
    if (paintDue()) {
      return;
    }
    if (!queue_.empty() || !session_.videoAvailable()) {
      if (!session_.videoAvailable() && queue_.empty() && timeoutSeconds != 0) {
        // No events can come; sleep as asked, in short steps.
        std::this_thread::sleep_for(
            std::chrono::duration<double>(timeoutSeconds < 0 ? 0.1 : std::min(timeoutSeconds, 0.1)));
      }
      return;
    }
    double timeout = timeoutSeconds;
    if (auto due = translator_.pendingDeadline()) {
      const double left = std::max(0.0, *due - monotonicSeconds());
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    if (session_.wakeFd() >= 0) {
      waitOnConnectionAndWake(timeout);
    } else if (timeout < 0) {
      SDL_WaitEvent(nullptr);
    } else {
      SDL_WaitEventTimeout(nullptr, static_cast<int>(std::ceil(timeout * 1000.0)));
    }
  }

  // Sleeps until the X connection has something to read, wake() is called
  // or the timeout passes. Waking this way sends nothing to the X server,
  // where SDL's own wake-up is a request and an event on the connection.
  // SDL's event pump is left to the dispatch that follows: flushing our
  // requests takes in what the server has sent already, and whatever is
  // queued on either side ends the wait at once.
  void waitOnConnectionAndWake(double timeout) {
    connectionQuiet_ = false;
    Display* display = session_.x11().display();
    XFlush(display);
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || XEventsQueued(display, QueuedAlready) > 0) {
      return;
    }
    const int wakeFd = session_.wakeFd();
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int milliseconds = timeout < 0 ? -1 : static_cast<int>(std::ceil(timeout * 1000.0));
    int ready = 0;
    while ((ready = ::poll(fds, 2, milliseconds)) < 0 && errno == EINTR) {
    }
    if (ready > 0 && fds[1].revents != 0) {
      session_.takeWakes();
    }
    // Only a wake or the timeout ended it: the connection has nothing
    // unread, and the dispatch need not ask it again.
    connectionQuiet_ = ready >= 0 && fds[0].revents == 0;
  }

  void wake() override {
    if (session_.wakeThroughFd()) {
      return;
    }
    if (wakeEvent_ != static_cast<Uint32>(-1) && wakeEvent_ != 0) {
      SDL_Event event{};
      event.type = wakeEvent_;
      SDL_PushEvent(&event);
    }
  }

  void dispatchEvents() override {
    if (std::exchange(connectionQuiet_, false) && monotonicSeconds() - lastPump_ < kQuietPumpGapSeconds) {
      takeQueued();
    } else {
      pump();
    }
    translator_.finishBatch(queue_, monotonicSeconds());
    const bool sdlSaw = translator_.takeDisplaysChanged();
    // A new colour profile of the default screen is a change of the main
    // display, heard by whoever matches colours to it.
    const bool profileChanged = session_.side().takeProfileChanged();
    if (profileChanged) {
      session_.noteColorProfileChanged();
    }
    if (session_.side().takeScreensChanged() || sdlSaw || profileChanged) {
      const auto changes = session_.refreshDisplays();
      if (!changes.empty()) {
        notifyDisplaysReconfigured(changes);
      }
    }
    translateDrags();
    if (!session_.windowManagerRuns()) {
      ourWindows_.clear();
      for (SdlWindow* w : session_.windows()) {
        ourWindows_.push_back(w->xwindow);
      }
      if (session_.side().takeForeignStacking(ourWindows_)) {
        restackLevels();
      }
    }
    notePaintEvents();
    deliverQueued();
    // Panels draw what the events changed; what their actions caused
    // is handed over before returning.
    paintPending();
    deliverQueued();
  }

 private:
  void reapplyHiddenPointers() {
    for (SdlWindow* w : pointerHidden_) {
      if (w->xwindow != 0) {
        session_.x11().setBlankCursor(w->xwindow);
      }
    }
  }

  // Windows the pointer is hidden over (setPointerHiddenOver).
  std::vector<SdlWindow*> pointerHidden_;

  // A painted window's painter (not owned), whether it should draw at the
  // next dispatch, and its context.
  struct Painted {
    WindowPainter* painter = nullptr;
    bool needsPaint = false;
    std::unique_ptr<PaintContext> context;
  };

  void deliverQueued() {
    while (sink_ != nullptr && !queue_.empty()) {
      WindowSystemEvent event = std::move(queue_.front());
      queue_.pop_front();
      sink_->handleWindowSystemEvent(event);
    }
  }

  // What XDND drags did, as the platform's drag and drop events.
  void translateDrags() {
    for (XdndNews& news : session_.side().takeDragNews()) {
      SdlWindow* w = nullptr;
      for (SdlWindow* candidate : session_.windows()) {
        if (candidate->xwindow == news.target && candidate->xwindow != 0) {
          w = candidate;
        }
      }
      const bool takes = w != nullptr && w->acceptsDrops && w->shown;
      const NSPoint location = session_.pointToPlatform(news.rootX, news.rootY);
      if (news.kind == XdndNews::Kind::Over) {
        if (takes) {
          queue_.push_back(DragEnteredEvent{w, location, news.sourceActions});
        } else {
          session_.side().answerDrag(nullptr);
        }
      } else if (takes) {
        queue_.push_back(FileDropEvent{w, location, std::move(news.paths), news.sourceActions});
      }
    }
  }

  void markForPaint(SdlWindow* w) {
    auto found = painted_.find(w);
    if (found != painted_.end() && found->second.painter != nullptr) {
      found->second.needsPaint = true;
    }
  }

  // What the window manager uncovered or resized is drawn again.
  void notePaintEvents() {
    for (const WindowSystemEvent& e : queue_) {
      if (const auto* exposed = std::get_if<WindowExposedEvent>(&e)) {
        markForPaint(static_cast<SdlWindow*>(exposed->window));
      } else if (const auto* resized = std::get_if<WindowResizedEvent>(&e)) {
        markForPaint(static_cast<SdlWindow*>(resized->window));
      } else if (const auto* restored = std::get_if<WindowMiniaturizedEvent>(&e); restored && !restored->miniaturized) {
        markForPaint(static_cast<SdlWindow*>(restored->window));
      }
    }
  }

  bool paintDue() const {
    for (const auto& [w, p] : painted_) {
      if (p.painter != nullptr && p.needsPaint && w->shown && !w->miniaturized) {
        return true;
      }
    }
    return false;
  }

  // Each window that asked, once; what it asks for while painting waits
  // for the next dispatch.
  void paintPending() {
    std::vector<SdlWindow*> due;
    for (const auto& [w, p] : painted_) {
      if (p.painter != nullptr && p.needsPaint && w->shown && !w->miniaturized) {
        due.push_back(w);
      }
    }
    for (SdlWindow* w : due) {
      auto found = painted_.find(w);  // a painter's action may have destroyed it
      if (found == painted_.end() || found->second.painter == nullptr || !found->second.needsPaint) {
        continue;
      }
      Painted& p = found->second;
      p.needsPaint = false;
      if (!p.context) {
        p.context = std::make_unique<PaintContext>();
      }
      p.context->paint(*w, *p.painter);
    }
    if (paintDue()) {
      wake();
    }
  }

  // The old painter frees what it made while its context is still there.
  void forgetPainter(SdlWindow& w) {
    auto found = painted_.find(&w);
    if (found == painted_.end()) {
      return;
    }
    if (found->second.painter != nullptr && found->second.context) {
      found->second.context->release(w, *found->second.painter);
    }
    found->second.painter = nullptr;
    found->second.needsPaint = false;
  }

  NSRect contentOf(const SdlWindow& w, NSRect frame) const {
    if (w.titled()) {
      frame.size.height = std::max(0.0, frame.size.height - session_.titleBarHeight());
    }
    return frame;
  }

  void pump() {
    if (!session_.videoAvailable()) {
      return;
    }
    lastPump_ = monotonicSeconds();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      take(event);
    }
  }

  // What SDL's queue holds already (events other threads pushed), without
  // running its pump.
  void takeQueued() {
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      take(event);
    }
  }

  void take(SDL_Event& event) {
    if (event.type == wakeEvent_ || event.type == SDL_QUIT) {
      return;
    }
    translator_.translate(event, queue_);
    if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) {
      SDL_free(event.drop.file);
    }
    // As the pointer enters or leaves one of its windows, SDL defines its
    // own cursor on all of them again, over the blank one.
    if (event.type == SDL_WINDOWEVENT &&
        (event.window.event == SDL_WINDOWEVENT_ENTER || event.window.event == SDL_WINDOWEVENT_LEAVE)) {
      reapplyHiddenPointers();
    }
  }

  // The manager's answers come within a millisecond or so; showing the
  // main window at start-up waits for them.
  template <typename Pred>
  void pollPumping(double seconds, Pred&& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < until) {
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void applyGeometry(SdlWindow& w) {
    if (w.window == nullptr) {
      return;
    }
    const SDL_Rect content = session_.toSdl(contentOf(w, w.frame));
    SDL_SetWindowSize(w.window, std::max(1, content.w), std::max(1, content.h));
    SDL_SetWindowPosition(w.window, content.x, content.y);
  }

  // After the program moved a shown window back from full screen, the
  // manager takes a moment; its intermediate steps are not user moves.
  void waitForContent(SdlWindow& w) {
    if (w.xwindow == 0 || !w.shown) {
      return;
    }
    const SDL_Rect wanted = session_.toSdl(contentOf(w, w.frame));
    pollPumping(kPlacementWaitSeconds, [&] {
      auto now = session_.x11().contentRect(w.xwindow);
      return now && now->x == wanted.x && now->y == wanted.y && now->width == wanted.w && now->height == wanted.h;
    });
    // SDL may still hold the full-screen size; the frame it will report
    // next is the one that was asked for.
    SDL_SetWindowPosition(w.window, wanted.x, wanted.y);
  }

  void applyLevel(SdlWindow& w) {
    if (w.xwindow == 0) {
      return;
    }
    X11Extras& x = session_.x11();
    const bool mapped = w.shown && x.isMapped(w.xwindow);
    const bool above = w.level > kCGNormalWindowLevel || w.fullScreenDisplay != kCGNullDirectDisplay;
    x.setState(w.xwindow, "BELOW", w.level < kCGNormalWindowLevel, mapped);
    x.setState(w.xwindow, "ABOVE", above, mapped);
    x.flush();
  }

  // Without a window manager the levels are ours to keep: the windows
  // above the normal level are raised, lowest level first, and those
  // below it lowered, highest first; normal windows stay where their
  // last ordering put them.
  void restackLevels() {
    if (session_.windowManagerRuns()) {
      return;
    }
    std::vector<SdlWindow*> above, below;
    for (SdlWindow* w : session_.windows()) {
      if (w->xwindow == 0 || !w->shown || w->miniaturized) {
        continue;
      }
      if (w->level > kCGNormalWindowLevel || w->fullScreenDisplay != kCGNullDirectDisplay) {
        above.push_back(w);
      } else if (w->level < kCGNormalWindowLevel) {
        below.push_back(w);
      }
    }
    auto level = [](const SdlWindow* w) {
      return w->fullScreenDisplay != kCGNullDirectDisplay ? std::max<NSInteger>(w->level, CGShieldingWindowLevel())
                                                          : w->level;
    };
    std::stable_sort(above.begin(), above.end(), [&](auto* a, auto* b) { return level(a) < level(b); });
    std::stable_sort(below.begin(), below.end(), [&](auto* a, auto* b) { return level(a) > level(b); });
    X11Extras& x = session_.x11();
    for (SdlWindow* w : above) {
      x.raise(w->xwindow);
    }
    for (SdlWindow* w : below) {
      x.lower(w->xwindow);
    }
    x.flush();
  }

  // The platform's shield window covers a display and everything on it,
  // panels and docks too; here that takes the window manager's full
  // screen state on that display.
  bool shieldShouldCover(const SdlWindow& w) const {
    if (w.fullScreenDisplay != kCGNullDirectDisplay || w.level < CGShieldingWindowLevel()) {
      return false;
    }
    const NSRect content = contentOf(w, w.frame);
    for (const DisplayInfo& d : session_.displays()) {
      if (NSEqualRects(d.frame, content)) {
        return true;
      }
    }
    return false;
  }

  void updateShieldCovering(SdlWindow& w) {
    const bool covers = shieldShouldCover(w);
    if (covers && !w.shieldCovering) {
      w.shieldCovering = true;
      if (w.xwindow != 0) {
        session_.x11().setState(w.xwindow, "FULLSCREEN", true, w.shown && session_.x11().isMapped(w.xwindow));
        session_.x11().flush();
      }
    } else if (!covers && w.shieldCovering) {
      leaveShieldCovering(w);
    }
  }

  // Leaves the manager's full screen state, and waits for it to be gone:
  // a manager restores its own idea of the frame when it leaves, which
  // must not undo a frame set right after.
  void leaveShieldCovering(SdlWindow& w) {
    w.shieldCovering = false;
    if (w.xwindow == 0) {
      return;
    }
    X11Extras& x = session_.x11();
    const bool mapped = w.shown && x.isMapped(w.xwindow);
    x.setState(w.xwindow, "FULLSCREEN", false, mapped);
    x.flush();
    if (mapped) {
      translator_.setPlacing(&w, true);
      pollPumping(kPlacementWaitSeconds, [&] { return !x.hasState(w.xwindow, "FULLSCREEN"); });
      translator_.setPlacing(&w, false);
    }
  }

  // Panels float with the main window: the first normal window alive.
  void updateTransients() {
    Window owner = 0;
    for (SdlWindow* w : session_.windows()) {
      if (w->windowSpec.kind == NativeWindowKind::Normal && w->xwindow != 0) {
        owner = w->xwindow;
        break;
      }
    }
    for (SdlWindow* w : session_.windows()) {
      if (w->windowSpec.kind == NativeWindowKind::Panel && w->xwindow != 0) {
        session_.x11().setTransientFor(w->xwindow, owner);
      }
    }
    session_.x11().flush();
  }

  Session& session_;
  EventTranslator translator_;
  std::deque<WindowSystemEvent> queue_;
  WindowEventSink* sink_ = nullptr;
  std::vector<std::unique_ptr<SdlWindow>> owned_;
  std::map<SdlWindow*, Painted> painted_;
  Uint32 wakeEvent_ = 0;
  // Set by an event wait that only a wake or its timeout ended, for the
  // dispatch right after it; and when SDL's pump last ran.
  bool connectionQuiet_ = false;
  double lastPump_ = 0;
  // Filled by each dispatch without a window manager; kept, so that the
  // dispatch allocates nothing.
  std::vector<Window> ourWindows_;
};

}  // namespace

std::uint64_t x11WindowId(const NativeWindow* window) {
  return window != nullptr ? static_cast<const SdlWindow*>(window)->xwindow : 0;
}

void pushFingerEvent(const NativeWindow* window, FingerPhase phase, int finger, double x, double y) {
  const auto* w = static_cast<const SdlWindow*>(window);
  SDL_Event event{};
  event.type = phase == FingerPhase::Down ? SDL_FINGERDOWN : phase == FingerPhase::Up ? SDL_FINGERUP : SDL_FINGERMOTION;
  event.tfinger.touchId = 1;
  event.tfinger.fingerId = finger;
  event.tfinger.x = static_cast<float>(x);
  event.tfinger.y = static_cast<float>(y);
  event.tfinger.pressure = phase == FingerPhase::Up ? 0.0f : 1.0f;
  event.tfinger.windowID = w != nullptr ? w->id : 0;
  SDL_PushEvent(&event);
}

std::unique_ptr<WindowSystem> make_sdl_window_system() {
  Session* s = session();
  return s != nullptr ? std::make_unique<SdlWindowSystem>(*s) : nullptr;
}

}  // namespace lp::sdl

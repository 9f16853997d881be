// The headless window system: a simulated desktop for tests, and the test
// API that plays its user (headless_control.h, which lists what it supports).
#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/appkit/views/key_codes.h"
#include "platform/appkit/windows/ns_window.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/backends/headless/headless_control.h"
#include "platform/backends/headless/headless_display_clock.h"
#include "platform/backends/headless/headless_display_services.h"
#include "platform/backends/headless/headless_gl_service.h"
#include "platform/backends/headless/headless_paint_surface.h"
#include "platform/foundation/ns_timer.h"
#include "platform/graphics/cg_display.h"
#include "platform/runtime/lp_assert.h"
#include "platform/video/display_clock.h"

namespace lp::headless {
namespace {

// The headless clock starts at one second of host time.
constexpr std::uint64_t kClockStartNanos = 1'000'000'000;

struct HeadlessWindow final : NativeWindow {
  WindowState state;
  std::uint64_t stackSeq = 0;  // larger: ordered front later
  // Painted windows: the painter (not owned), whether it should draw at the
  // next dispatch, and where it draws.
  WindowPainter* painter = nullptr;
  bool needsPaint = false;
  int paintCount = 0;
  std::unique_ptr<PaintSurface> surface;
};

// A queued event, or a mark where the focus may have changed: marks are
// resolved when they are reached, so that one turn's changes of focus are
// reported once, with the state they ended in.
struct Queued {
  bool focusMark = false;
  WindowSystemEvent event;
};

const NativeWindow* windowNamedBy(const WindowSystemEvent& event) {
  return std::visit(
      [](const auto& e) -> const NativeWindow* {
        if constexpr (requires { e.focused; }) {
          return e.focused;
        } else {
          return e.window;
        }
      },
      event);
}

class HeadlessWindowSystem final : public WindowSystem {
 public:
  const char* name() const override { return "headless"; }
  double titleBarHeight() const override { return kTitleBarHeight; }

  void setEventSink(WindowEventSink* sink) override {
    std::lock_guard hold(mutex_);
    sink_ = sink;
    cv_.notify_all();
  }

  // --- Windows

  NativeWindow* createWindow(const NativeWindowSpec& windowSpec) override {
    auto window = std::make_unique<HeadlessWindow>();
    WindowState& s = window->state;
    s.frame = windowSpec.frame;
    s.title = windowSpec.title;
    s.styleMask = windowSpec.styleMask;
    s.isPanel = windowSpec.kind == NativeWindowKind::Panel;
    s.backgroundColor = WindowColor{0.93, 0.93, 0.93, 1};
    HeadlessWindow* made = window.get();
    {
      std::lock_guard hold(mutex_);
      windows_.push_back(std::move(window));
    }
    updatePixelSize(made);
    return made;
  }

  void destroyWindow(NativeWindow* native) override {
    forgetPainter(native);
    std::unique_ptr<HeadlessWindow> gone;
    {
      std::lock_guard hold(mutex_);
      auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == native; });
      if (it == windows_.end()) return;
      gone = std::move(*it);
      windows_.erase(it);
      std::erase_if(queue_, [&](const Queued& q) { return !q.focusMark && windowNamedBy(q.event) == native; });
      if (pressed_ == gone.get()) pressed_ = nullptr;
      // Whatever has the focus next differs from a window that is gone,
      // even one made later at the same address.
      if (reportedFocus_ == gone.get()) reportedFocus_ = &goneWindow_;
      if (focus_ == gone.get()) {
        focus_ = nullptr;
        markFocusLocked();
      }
    }
    setWindowPixelSize(native, 0, 0);
  }

  NSRect frame(NativeWindow* native) const override {
    std::lock_guard hold(mutex_);
    return as(native).state.frame;
  }

  void setFrame(NativeWindow* native, NSRect frame) override {
    {
      std::lock_guard hold(mutex_);
      WindowState& s = as(native).state;
      s.frame = frame;
      ++s.setterCalls;
    }
    updatePixelSize(native);
  }

  void setMinSize(NativeWindow* native, NSSize size) override {
    edit(native, [&](WindowState& s) { s.minSize = size; });
  }
  void setContentAspectRatio(NativeWindow* native, NSSize ratio) override {
    edit(native, [&](WindowState& s) { s.contentAspectRatio = ratio; });
  }
  void setTitle(NativeWindow* native, std::string_view title) override {
    edit(native, [&](WindowState& s) { s.title = std::string(title); });
  }
  void setLevel(NativeWindow* native, NSInteger level) override {
    edit(native, [&](WindowState& s) { s.level = level; });
  }

  void orderFront(NativeWindow* native) override {
    std::lock_guard hold(mutex_);
    HeadlessWindow& w = as(native);
    if (!w.state.shown && w.painter) w.needsPaint = true;
    w.state.shown = true;
    w.state.hiddenByApplication = false;
    w.stackSeq = ++stackCounter_;
  }

  void orderOut(NativeWindow* native) override {
    std::lock_guard hold(mutex_);
    HeadlessWindow& w = as(native);
    w.state.shown = false;
    w.state.hiddenByApplication = false;
    loseFocusLocked(&w);
  }

  void setApplicationHidden(NativeWindow* native, bool hidden) override {
    if (!hidden) {
      orderFront(native);
      return;
    }
    orderOut(native);
    std::lock_guard hold(mutex_);
    HeadlessWindow& w = as(native);
    w.state.hiddenByApplication = !w.state.isPanel;
  }

  void requestFocus(NativeWindow* native) override {
    std::lock_guard hold(mutex_);
    HeadlessWindow& w = as(native);
    // This window manager grants every request for a window on screen.
    if (!w.state.shown || w.state.miniaturized) return;
    focus_ = &w;
    markFocusLocked();
  }

  void setAlpha(NativeWindow* native, double alpha) override {
    edit(native, [&](WindowState& s) { s.alpha = alpha; });
  }
  void setHasShadow(NativeWindow* native, bool shadow) override {
    edit(native, [&](WindowState& s) { s.hasShadow = shadow; });
  }
  void setOpaque(NativeWindow* native, bool opaque) override {
    edit(native, [&](WindowState& s) { s.opaque = opaque; });
  }
  void setBackgroundColor(NativeWindow* native, WindowColor color) override {
    edit(native, [&](WindowState& s) { s.backgroundColor = color; });
  }
  void setIgnoresMouseEvents(NativeWindow* native, bool ignores) override {
    edit(native, [&](WindowState& s) { s.ignoresMouseEvents = ignores; });
  }
  void setAcceptsFileDrops(NativeWindow* native, bool accepts) override {
    edit(native, [&](WindowState& s) { s.acceptsFileDrops = accepts; });
  }
  void answerDrag(NativeWindow* native, NSUInteger operation) override {
    std::lock_guard hold(mutex_);
    if (find(native)) dragAnswer_ = operation;
  }

  void setFullScreen(NativeWindow* native, CGDirectDisplayID display) override {
    edit(native, [&](WindowState& s) { s.fullScreenDisplay = display; });
    updatePixelSize(native);
  }

  void miniaturize(NativeWindow* native) override { setMiniaturized(as(native), true); }
  void deminiaturize(NativeWindow* native) override { setMiniaturized(as(native), false); }

  // --- Painted windows

  void setWindowPainter(NativeWindow* native, WindowPainter* painter) override {
    forgetPainter(native);
    std::lock_guard hold(mutex_);
    HeadlessWindow& w = as(native);
    w.painter = painter;
    w.needsPaint = painter != nullptr;
    w.paintCount = 0;
  }

  void requestRedraw(NativeWindow* native) override {
    {
      std::lock_guard hold(mutex_);
      HeadlessWindow* w = find(native);
      if (!w || !w->painter) return;
      w->needsPaint = true;
    }
    wake();
  }

  // The old painter frees what it made, with its context current; outside
  // the lock, since it runs the painter's code.
  void forgetPainter(NativeWindow* native) {
    WindowPainter* old = nullptr;
    PaintSurface* surface = nullptr;
    {
      std::lock_guard hold(mutex_);
      HeadlessWindow* w = find(native);
      if (!w) return;
      old = w->painter;
      surface = w->surface.get();
      w->painter = nullptr;
      w->needsPaint = false;
    }
    if (old && surface) surface->release(*old);
  }

  // Paints each window that asked, once; what it asks for while painting
  // waits for the next dispatch.
  void paintPending() {
    std::vector<HeadlessWindow*> due;
    {
      std::lock_guard hold(mutex_);
      for (auto& w : windows_) {
        if (w->painter && w->needsPaint && w->state.shown && !w->state.miniaturized) due.push_back(w.get());
      }
    }
    for (HeadlessWindow* w : due) {
      WindowPainter* painter = nullptr;
      NSRect content;
      {
        std::lock_guard hold(mutex_);
        // A painter's action may have destroyed a window of the list.
        if (!find(w) || !w->painter || !w->needsPaint) continue;
        w->needsPaint = false;
        painter = w->painter;
        content = contentRectLocked(*w);
        if (!w->surface) w->surface = std::make_unique<PaintSurface>();
      }
      const int pw = static_cast<int>(std::lround(content.size.width));
      const int ph = static_cast<int>(std::lround(content.size.height));
      if (w->surface->paint(*painter, content.size.width, content.size.height, pw, ph)) {
        std::lock_guard hold(mutex_);
        if (find(w)) ++w->paintCount;
      }
    }
  }

  // --- The pointer and the desktop

  NSPoint pointerLocation() const override {
    std::lock_guard hold(mutex_);
    return pointer_;
  }

  void setPointerHiddenOver(NativeWindow* window, bool hidden) override {
    std::lock_guard hold(mutex_);
    static_cast<HeadlessWindow*>(window)->state.pointerHidden = hidden;
  }

  void setCursorVisible(bool visible) override {
    std::lock_guard hold(mutex_);
    cursorVisible_ = visible;
  }

  void setApplicationIcon(const std::vector<RasterImage>& sizes) override {
    std::lock_guard hold(mutex_);
    iconSizes_.clear();
    for (const RasterImage& image : sizes) iconSizes_.push_back(image.width);
  }

  void setWindowClass(std::string_view instance, std::string_view name) override {
    std::lock_guard hold(mutex_);
    windowInstanceName_ = std::string(instance);
    windowClassName_ = std::string(name);
  }

  bool openURL(const std::string& address) override {
    std::lock_guard hold(mutex_);
    urls_.push_back(address);
    return true;
  }

  // --- The event pump

  void waitForEvents(double timeoutSeconds) override {
    std::unique_lock hold(mutex_);
    auto ready = [&] { return woken_ || (sink_ && (!queue_.empty() || scriptDueLocked())); };
    if (timeoutSeconds != 0 && !ready()) {
      // Scripted actions wait for virtual time, which moves without telling
      // anyone: look again now and then while some are pending.
      double wait = timeoutSeconds;
      if (!scripts_.empty() && (wait < 0 || wait > 0.002)) wait = 0.002;
      if (wait < 0) {
        cv_.wait(hold, ready);
      } else {
        cv_.wait_for(hold, std::chrono::duration<double>(wait), ready);
      }
    }
    woken_ = false;
  }

  void wake() override {
    std::lock_guard hold(mutex_);
    woken_ = true;
    cv_.notify_all();
  }

  void dispatchEvents() override {
    // An action run from here that delivers at once only queues: this loop
    // hands its events over, in order.
    if (dispatching_) return;
    dispatching_ = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{dispatching_};
    deliverQueued();
    // Panels draw what the events changed; what their actions caused is
    // handed over before returning.
    paintPending();
    deliverQueued();
  }

  void deliverQueued() {
    for (;;) {
      std::optional<WindowSystemEvent> event;
      std::function<void()> action;
      WindowEventSink* sink = nullptr;
      {
        std::lock_guard hold(mutex_);
        sink = sink_;
        if (!sink) return;
        if (!queue_.empty()) {
          Queued next = std::move(queue_.front());
          queue_.pop_front();
          if (!next.focusMark) {
            event = std::move(next.event);
          } else if (focus_ != reportedFocus_) {
            reportedFocus_ = focus_;
            event = FocusChangedEvent{focus_};
          } else {
            continue;
          }
        } else if (scriptDueLocked()) {
          action = std::move(scripts_.begin()->second);
          scripts_.erase(scripts_.begin());
        } else {
          return;
        }
      }
      if (event) {
        sink->handleWindowSystemEvent(*event);
      } else if (action) {
        action();
      }
    }
  }

  // --- For the test API

  void deliverNow() { dispatchEvents(); }

  void push(WindowSystemEvent event) {
    std::lock_guard hold(mutex_);
    pushLocked(std::move(event));
  }

  void pushLocked(WindowSystemEvent event) {
    queue_.push_back(Queued{false, std::move(event)});
    cv_.notify_all();
  }

  void markFocusLocked() {
    queue_.push_back(Queued{true, FocusChangedEvent{}});
    cv_.notify_all();
  }

  void loseFocusLocked(HeadlessWindow* w) {
    if (focus_ != w) return;
    focus_ = nullptr;
    markFocusLocked();
  }

  HeadlessWindow* find(const NativeWindow* native) {
    for (auto& w : windows_) {
      if (w.get() == native) return w.get();
    }
    return nullptr;
  }

  HeadlessWindow& as(const NativeWindow* native) const {
    for (auto& w : windows_) {
      if (w.get() == native) return *w;
    }
    LP_ASSERT(false, "headless: a window this window system did not make, or destroyed");
    __builtin_unreachable();
  }

  template <class F>
  void edit(NativeWindow* native, F change) {
    std::lock_guard hold(mutex_);
    WindowState& s = as(native).state;
    change(s);
    ++s.setterCalls;
  }

  void setMiniaturized(HeadlessWindow& w, bool miniaturized) {
    {
      std::lock_guard hold(mutex_);
      if (w.state.miniaturized == miniaturized) return;
      w.state.miniaturized = miniaturized;
      // The application hears of the minimising first, so that it can hand
      // the focus to another of its windows before it hears the focus left.
      pushLocked(WindowMiniaturizedEvent{&w, miniaturized});
      if (miniaturized) loseFocusLocked(&w);
    }
  }

  // The part of the desktop a window's content covers.
  NSRect contentRectLocked(const HeadlessWindow& w) const {
    if (w.state.fullScreenDisplay != kCGNullDirectDisplay) return CGDisplayBounds(w.state.fullScreenDisplay);
    NSRect r = w.state.frame;
    if (w.state.styleMask & NSWindowStyleMaskTitled) r.size.height = std::max(0.0, r.size.height - kTitleBarHeight);
    return r;
  }

  void updatePixelSize(const NativeWindow* native) {
    NSRect content;
    {
      std::lock_guard hold(mutex_);
      content = contentRectLocked(as(native));
    }
    setWindowPixelSize(native, static_cast<int>(std::lround(content.size.width)),
                       static_cast<int>(std::lround(content.size.height)));
    std::lock_guard hold(mutex_);
    if (HeadlessWindow* w = find(native); w && w->painter) w->needsPaint = true;
  }

  // The topmost window on screen at a point that takes the pointer, and
  // whether the point is in its content (else its title bar).
  HeadlessWindow* windowAtLocked(NSPoint p, bool* inContent) {
    HeadlessWindow* best = nullptr;
    for (auto& w : windows_) {
      const WindowState& s = w->state;
      if (!s.shown || s.miniaturized || s.ignoresMouseEvents) continue;
      const NSRect area = s.fullScreenDisplay ? contentRectLocked(*w) : s.frame;
      if (!NSPointInRect(p, area)) continue;
      if (!best || s.level > best->state.level || (s.level == best->state.level && w->stackSeq > best->stackSeq)) {
        best = w.get();
      }
    }
    if (best && inContent) *inContent = NSPointInRect(p, contentRectLocked(*best));
    return best;
  }

  bool scriptDueLocked() const { return !scripts_.empty() && scripts_.begin()->first <= currentRefresh(); }

  mutable std::mutex mutex_;  // guards everything below but dispatching_
  std::condition_variable cv_;
  std::vector<std::unique_ptr<HeadlessWindow>> windows_;
  std::deque<Queued> queue_;
  std::multimap<std::uint64_t, std::function<void()>> scripts_;  // by refresh, then queued order
  WindowEventSink* sink_ = nullptr;
  bool woken_ = false;
  HeadlessWindow* focus_ = nullptr;
  std::optional<NSUInteger> dragAnswer_;  // the latest answerDrag
  HeadlessWindow* reportedFocus_ = nullptr;
  HeadlessWindow goneWindow_;          // stands for a focused window since destroyed
  HeadlessWindow* pressed_ = nullptr;  // took the press of the buttons held
  unsigned buttonsDown_ = 0;
  NSPoint pointer_;
  bool cursorVisible_ = true;
  std::vector<std::string> urls_;
  std::string windowClassName_;
  std::string windowInstanceName_;
  std::vector<int> iconSizes_;
  std::uint64_t stackCounter_ = 0;
  NSInteger clickNumber_ = 1;  // of the press being made: 2 for a double click's second

  bool dispatching_ = false;  // main thread only
};

HeadlessWindowSystem* gInstalled = nullptr;

HeadlessWindowSystem& desktop() {
  requireHeadlessBackend();
  LP_ASSERT(gInstalled != nullptr, "headless: the window system is not installed");
  return *gInstalled;
}

HeadlessWindow* shownWindow(HeadlessWindowSystem& s, NSWindow* window) {
  if (!window) return nullptr;
  HeadlessWindow* w = s.find(window->existingNativeWindow());
  return w && w->state.shown ? w : nullptr;
}

InputEvent pointerEvent(NativeWindow* window, NSEventType type, NSPoint location, NSUInteger flags) {
  InputEvent e;
  e.window = window;
  e.type = type;
  e.timestamp = monotonicSeconds();
  e.location = location;
  e.modifierFlags = flags;
  return e;
}

NSEventType downType(int button) {
  return button == 0 ? NSEventTypeLeftMouseDown : button == 1 ? NSEventTypeRightMouseDown : NSEventTypeOtherMouseDown;
}
NSEventType upType(int button) {
  return button == 0 ? NSEventTypeLeftMouseUp : button == 1 ? NSEventTypeRightMouseUp : NSEventTypeOtherMouseUp;
}
NSEventType dragType(int button) {
  return button == 0   ? NSEventTypeLeftMouseDragged
         : button == 1 ? NSEventTypeRightMouseDragged
                       : NSEventTypeOtherMouseDragged;
}

std::uint16_t keyCodeFor(const std::string& characters) {
  static const char* const kLetters = "asdfhgzxcv\0bqweryt";  // key codes 0x00 ... 0x11, 0x0A unused
  if (characters.size() == 1) {
    char c = characters[0];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::uint16_t i = 0; i <= 0x11; ++i) {
      if (kLetters[i] == c && c != '\0') return i;
    }
    switch (c) {
      case 'u':
        return kVK_ANSI_U;
      case 'i':
        return kVK_ANSI_I;
      case 'o':
        return kVK_ANSI_O;
      case 'p':
        return kVK_ANSI_P;
      case 'l':
        return kVK_ANSI_L;
      case 'j':
        return kVK_ANSI_J;
      case 'k':
        return kVK_ANSI_K;
      case 'n':
        return kVK_ANSI_N;
      case 'm':
        return kVK_ANSI_M;
      case '1':
        return kVK_ANSI_1;
      case '2':
        return kVK_ANSI_2;
      case '3':
        return kVK_ANSI_3;
      case '4':
        return kVK_ANSI_4;
      case '5':
        return kVK_ANSI_5;
      case '6':
        return kVK_ANSI_6;
      case '7':
        return kVK_ANSI_7;
      case '8':
        return kVK_ANSI_8;
      case '9':
        return kVK_ANSI_9;
      case '0':
        return kVK_ANSI_0;
      case ' ':
        return kVK_Space;
      case '\r':
      case '\n':
        return kVK_Return;
      case '\t':
        return kVK_Tab;
      case '\x1b':
        return kVK_Escape;
      case '\x7f':
        return kVK_Delete;
      default:
        break;
    }
  }
  // A function key's private-use character, three bytes of UTF-8.
  if (characters.size() == 3 && static_cast<unsigned char>(characters[0]) == 0xEF) {
    const unsigned code = ((characters[0] & 0x0Fu) << 12) | ((characters[1] & 0x3Fu) << 6) | (characters[2] & 0x3Fu);
    static const std::uint16_t kFunctionKeys[] = {kVK_F1, kVK_F2, kVK_F3, kVK_F4,  kVK_F5,  kVK_F6,
                                                  kVK_F7, kVK_F8, kVK_F9, kVK_F10, kVK_F11, kVK_F12};
    if (code >= NSF1FunctionKey && code < NSF1FunctionKey + 12) return kFunctionKeys[code - NSF1FunctionKey];
    if (code == NSUpArrowFunctionKey) return kVK_UpArrow;
    if (code == NSDownArrowFunctionKey) return kVK_DownArrow;
    if (code == NSLeftArrowFunctionKey) return kVK_LeftArrow;
    if (code == NSRightArrowFunctionKey) return kVK_RightArrow;
  }
  return 0xFFFF;
}

bool keyEvent(NSEventType type, const Key& key, NSUInteger flags, bool repeat) {
  HeadlessWindowSystem& s = desktop();
  {
    std::lock_guard hold(s.mutex_);
    if (!s.focus_) return false;
    InputEvent e = pointerEvent(s.focus_, type, s.pointer_, flags);
    e.characters = key.characters;
    e.charactersIgnoringModifiers = key.characters;
    e.keyCode = key.keyCode ? *key.keyCode : keyCodeFor(key.characters);
    e.isARepeat = repeat;
    s.pushLocked(std::move(e));
  }
  s.deliverNow();
  return true;
}

}  // namespace

std::unique_ptr<WindowSystem> makeHeadlessWindowSystem() {
  auto made = std::make_unique<HeadlessWindowSystem>();
  gInstalled = made.get();
  return made;
}

// --- Reading the state ----------------------------------------------------

std::optional<WindowState> windowState(const NativeWindow* window) {
  HeadlessWindowSystem& s = desktop();
  std::lock_guard hold(s.mutex_);
  HeadlessWindow* w = s.find(window);
  if (!w) return std::nullopt;
  return w->state;
}

std::optional<WindowState> windowState(NSWindow* window) {
  return window ? windowState(window->existingNativeWindow()) : std::nullopt;
}

std::vector<const NativeWindow*> stackingOrder() {
  HeadlessWindowSystem& s = desktop();
  std::lock_guard hold(s.mutex_);
  std::vector<const HeadlessWindow*> shown;
  for (auto& w : s.windows_) {
    if (w->state.shown && !w->state.miniaturized) shown.push_back(w.get());
  }
  std::sort(shown.begin(), shown.end(), [](const HeadlessWindow* a, const HeadlessWindow* b) {
    if (a->state.level != b->state.level) return a->state.level > b->state.level;
    return a->stackSeq > b->stackSeq;
  });
  return {shown.begin(), shown.end()};
}

const NativeWindow* focusedWindow() {
  HeadlessWindowSystem& s = desktop();
  std::lock_guard hold(s.mutex_);
  return s.focus_;
}

std::size_t windowCount() {
  HeadlessWindowSystem& s = desktop();
  std::lock_guard hold(s.mutex_);
  return s.windows_.size();
}

bool cursorVisible() {
  HeadlessWindowSystem& s = desktop();
  std::lock_guard hold(s.mutex_);
  return s.cursorVisible_;
}

std::vector<std::string> openedURLs() {
  HeadlessWindowSystem& s = desktop();
  std::lock_guard hold(s.mutex_);
  return s.urls_;
}

std::string windowInstanceName() {
  HeadlessWindowSystem& s = desktop();
  std::lock_guard hold(s.mutex_);
  return s.windowInstanceName_;
}

std::vector<int> applicationIconSizes() {
  HeadlessWindowSystem& s = desktop();
  std::lock_guard hold(s.mutex_);
  return s.iconSizes_;
}

std::string windowClassName() {
  HeadlessWindowSystem& s = desktop();
  std::lock_guard hold(s.mutex_);
  return s.windowClassName_;
}

int paintCount(NSWindow* window) {
  HeadlessWindowSystem& s = desktop();
  std::lock_guard hold(s.mutex_);
  HeadlessWindow* w = window ? s.find(window->existingNativeWindow()) : nullptr;
  return w ? w->paintCount : 0;
}

Pixels paintedPixels(NSWindow* window) {
  HeadlessWindowSystem& s = desktop();
  PaintSurface* surface = nullptr;
  {
    std::lock_guard hold(s.mutex_);
    HeadlessWindow* w = window ? s.find(window->existingNativeWindow()) : nullptr;
    if (!w || !w->surface) return Pixels{};
    surface = w->surface.get();
  }
  return surface->read();
}

// --- Playing the user ---------------------------------------------------------

void movePointer(NSPoint location) {
  HeadlessWindowSystem& s = desktop();
  {
    std::lock_guard hold(s.mutex_);
    s.pointer_ = location;
    if (s.pressed_) {
      // The window that took the press keeps the pointer until the release.
      const int button = std::countr_zero(s.buttonsDown_);
      InputEvent e = pointerEvent(s.pressed_, dragType(button), location, 0);
      e.buttonNumber = button;
      e.pressure = 1;
      s.pushLocked(std::move(e));
    } else {
      bool inContent = false;
      if (HeadlessWindow* w = s.windowAtLocked(location, &inContent); w && inContent) {
        s.pushLocked(pointerEvent(w, NSEventTypeMouseMoved, location, 0));
      }
    }
  }
  s.deliverNow();
}

NSPoint pointerLocation() { return desktop().pointerLocation(); }

bool mouseDown(int button, NSUInteger modifierFlags) {
  HeadlessWindowSystem& s = desktop();
  bool delivered = false;
  {
    std::lock_guard hold(s.mutex_);
    bool inContent = false;
    HeadlessWindow* w = s.windowAtLocked(s.pointer_, &inContent);
    if (!w) return false;
    bool firstMouse = false;
    if (s.focus_ != w) {
      s.focus_ = w;
      s.markFocusLocked();
      firstMouse = true;
    }
    if (inContent) {
      InputEvent e = pointerEvent(w, downType(button), s.pointer_, modifierFlags);
      e.buttonNumber = button;
      e.clickCount = s.clickNumber_;
      e.pressure = 1;
      e.firstMouse = firstMouse;
      s.pushLocked(std::move(e));
      s.pressed_ = w;
      s.buttonsDown_ |= 1u << button;
      delivered = true;
    }
  }
  s.deliverNow();
  return delivered;
}

void mouseUp(int button, NSUInteger modifierFlags) {
  HeadlessWindowSystem& s = desktop();
  {
    std::lock_guard hold(s.mutex_);
    if (!(s.buttonsDown_ & (1u << button)) || !s.pressed_) return;
    InputEvent e = pointerEvent(s.pressed_, upType(button), s.pointer_, modifierFlags);
    e.buttonNumber = button;
    e.clickCount = s.clickNumber_;
    s.pushLocked(std::move(e));
    s.buttonsDown_ &= ~(1u << button);
    if (!s.buttonsDown_) s.pressed_ = nullptr;
  }
  s.deliverNow();
}

bool click(NSPoint location, int button, NSInteger clickCount, NSUInteger modifierFlags) {
  HeadlessWindowSystem& s = desktop();
  movePointer(location);
  bool took = false;
  for (NSInteger i = 1; i <= std::max<NSInteger>(clickCount, 1); ++i) {
    {
      std::lock_guard hold(s.mutex_);
      s.clickNumber_ = i;
    }
    took = mouseDown(button, modifierFlags) || took;
    mouseUp(button, modifierFlags);
  }
  std::lock_guard hold(s.mutex_);
  s.clickNumber_ = 1;
  return took;
}

void scroll(double deltaX, double deltaY, NSUInteger modifierFlags) {
  HeadlessWindowSystem& s = desktop();
  {
    std::lock_guard hold(s.mutex_);
    bool inContent = false;
    HeadlessWindow* w = s.windowAtLocked(s.pointer_, &inContent);
    if (!w || !inContent) return;
    InputEvent e = pointerEvent(w, NSEventTypeScrollWheel, s.pointer_, modifierFlags);
    e.deltaX = deltaX;
    e.deltaY = deltaY;
    s.pushLocked(std::move(e));
  }
  s.deliverNow();
}

bool pressKey(const Key& key, NSUInteger modifierFlags) {
  if (!keyDown(key, modifierFlags)) return false;
  keyUp(key, modifierFlags);
  return true;
}

bool keyDown(const Key& key, NSUInteger modifierFlags, bool isARepeat) {
  return keyEvent(NSEventTypeKeyDown, key, modifierFlags, isARepeat);
}

bool keyUp(const Key& key, NSUInteger modifierFlags) { return keyEvent(NSEventTypeKeyUp, key, modifierFlags, false); }

bool changeModifiers(NSUInteger modifierFlags) {
  return keyEvent(NSEventTypeFlagsChanged, Key{"", std::nullopt}, modifierFlags, false);
}

bool focusWindow(NSWindow* window) {
  HeadlessWindowSystem& s = desktop();
  {
    std::lock_guard hold(s.mutex_);
    HeadlessWindow* w = window ? s.find(window->existingNativeWindow()) : nullptr;
    if (w && w->state.hiddenByApplication) {
      // Picked from the desktop's list: back on the screen, on top.
      w->state.hiddenByApplication = false;
      w->state.shown = true;
      if (w->painter) w->needsPaint = true;
    }
    w = shownWindow(s, window);
    if (!w || w->state.miniaturized || s.focus_ == w) return false;
    s.focus_ = w;
    w->stackSeq = ++s.stackCounter_;
    s.markFocusLocked();
  }
  s.deliverNow();
  return true;
}

bool deactivateApplication() {
  HeadlessWindowSystem& s = desktop();
  {
    std::lock_guard hold(s.mutex_);
    if (!s.focus_) return false;
    s.focus_ = nullptr;
    s.markFocusLocked();
  }
  s.deliverNow();
  return true;
}

bool userMovesWindow(NSWindow* window, NSPoint origin) {
  HeadlessWindowSystem& s = desktop();
  NativeWindow* moved = nullptr;
  {
    std::lock_guard hold(s.mutex_);
    HeadlessWindow* w = shownWindow(s, window);
    if (!w || w->state.fullScreenDisplay) return false;
    w->state.frame.origin = origin;
    s.pushLocked(WindowMovedEvent{w, w->state.frame});
    moved = w;
  }
  s.updatePixelSize(moved);
  s.deliverNow();
  return true;
}

bool userResizesWindow(NSWindow* window, NSSize frameSize) {
  HeadlessWindowSystem& s = desktop();
  NativeWindow* resized = nullptr;
  {
    std::lock_guard hold(s.mutex_);
    HeadlessWindow* w = shownWindow(s, window);
    if (!w || w->state.fullScreenDisplay) return false;
    WindowState& st = w->state;
    const double bar = (st.styleMask & NSWindowStyleMaskTitled) ? kTitleBarHeight : 0;
    NSSize size{std::max(frameSize.width, st.minSize.width), std::max(frameSize.height, st.minSize.height)};
    if (st.contentAspectRatio.width > 0 && st.contentAspectRatio.height > 0) {
      // Keep the proportions of the content, following the width.
      const double contentHeight = size.width * st.contentAspectRatio.height / st.contentAspectRatio.width;
      size.height = contentHeight + bar;
    }
    const double top = NSMaxY(st.frame);
    st.frame = NSMakeRect(st.frame.origin.x, top - size.height, size.width, size.height);
    s.pushLocked(WindowResizedEvent{w, st.frame});
    resized = w;
  }
  s.updatePixelSize(resized);
  s.deliverNow();
  return true;
}

bool userClosesWindow(NSWindow* window) {
  HeadlessWindowSystem& s = desktop();
  {
    std::lock_guard hold(s.mutex_);
    HeadlessWindow* w = shownWindow(s, window);
    if (!w) return false;
    s.pushLocked(WindowCloseRequestedEvent{w});
  }
  s.deliverNow();
  return true;
}

bool userMiniaturizesWindow(NSWindow* window) {
  HeadlessWindowSystem& s = desktop();
  {
    std::lock_guard hold(s.mutex_);
    HeadlessWindow* w = shownWindow(s, window);
    if (!w || w->state.miniaturized) return false;
  }
  s.setMiniaturized(*s.find(window->existingNativeWindow()), true);
  s.deliverNow();
  return true;
}

bool userDeminiaturizesWindow(NSWindow* window) {
  HeadlessWindowSystem& s = desktop();
  {
    std::lock_guard hold(s.mutex_);
    HeadlessWindow* w = shownWindow(s, window);
    if (!w || !w->state.miniaturized) return false;
  }
  s.setMiniaturized(*s.find(window->existingNativeWindow()), false);
  s.deliverNow();
  return true;
}

bool exposeWindow(NSWindow* window) {
  HeadlessWindowSystem& s = desktop();
  {
    std::lock_guard hold(s.mutex_);
    HeadlessWindow* w = shownWindow(s, window);
    if (!w || w->state.miniaturized) return false;
    if (w->painter) w->needsPaint = true;
    s.pushLocked(WindowExposedEvent{w});
  }
  s.deliverNow();
  return true;
}

std::optional<NSUInteger> dragFilesOver(NSWindow* window, NSPoint location, NSUInteger sourceOperationMask) {
  HeadlessWindowSystem& s = desktop();
  {
    std::lock_guard hold(s.mutex_);
    HeadlessWindow* w = shownWindow(s, window);
    if (!w || w->state.miniaturized || !w->state.acceptsFileDrops) return std::nullopt;
    s.pointer_ = location;
    s.dragAnswer_.reset();
    s.pushLocked(DragEnteredEvent{w, location, sourceOperationMask});
  }
  s.deliverNow();
  std::lock_guard hold(s.mutex_);
  return s.dragAnswer_;
}

bool dropFiles(NSWindow* window, NSPoint location, std::vector<std::string> paths, NSUInteger sourceOperationMask) {
  HeadlessWindowSystem& s = desktop();
  {
    std::lock_guard hold(s.mutex_);
    HeadlessWindow* w = shownWindow(s, window);
    if (!w || w->state.miniaturized || !w->state.acceptsFileDrops) return false;
    s.pointer_ = location;
    s.pushLocked(FileDropEvent{w, location, std::move(paths), sourceOperationMask});
  }
  s.deliverNow();
  return true;
}

void setScreens(std::vector<DisplayInfo> displays) {
  desktop();
  setDisplays(std::move(displays));
  desktop().deliverNow();
}

// --- Time -----------------------------------------------------------------------

std::uint64_t currentRefresh() {
  std::uint64_t period = displayClock().refreshPeriodNanos(CGMainDisplayID());
  if (period == 0) period = 1'000'000'000 / 60;
  const std::uint64_t now = hostTimeNanos();
  if (now <= kClockStartNanos) return 0;
  // Rounded, so that a step that lands a nanosecond short still counts.
  return (now - kClockStartNanos + period / 2) / period;
}

void atRefresh(std::uint64_t refresh, std::function<void()> action) {
  HeadlessWindowSystem& s = desktop();
  std::lock_guard hold(s.mutex_);
  s.scripts_.emplace(refresh, std::move(action));
  s.cv_.notify_all();
}

void script(std::vector<ScriptedAction> actions) {
  for (auto& a : actions) atRefresh(a.refresh, std::move(a.action));
}

void deliverPendingEvents() { desktop().deliverNow(); }

void resetWindowSystem() {
  HeadlessWindowSystem& s = desktop();
  {
    // The application hears that it lost the focus, so that it and the
    // desktop agree again.
    std::lock_guard hold(s.mutex_);
    s.queue_.clear();
    s.scripts_.clear();
    s.focus_ = nullptr;
    s.markFocusLocked();
  }
  s.deliverNow();
  std::lock_guard hold(s.mutex_);
  s.queue_.clear();
  s.pressed_ = nullptr;
  s.buttonsDown_ = 0;
  s.pointer_ = NSPoint{};
  s.cursorVisible_ = true;
  s.urls_.clear();
}

}  // namespace lp::headless

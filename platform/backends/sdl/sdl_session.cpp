#include "platform/backends/sdl/sdl_session.h"

#include "platform/backends/sdl/sdl_glx_connection.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace lp::sdl {
namespace {

// Side connections live for the process (see their header); this list
// keeps them reachable, so that a leak checker counts them as kept.
X11SideConnection* keptForTheProcess(X11SideConnection* side) {
  static auto* kept = new std::vector<X11SideConnection*>();
  kept->push_back(side);
  return side;
}

std::unique_ptr<Session>& installedSession() {
  static std::unique_ptr<Session> instance;
  return instance;
}

// When the window manager says nothing about its title bar, the height a
// typical theme gives.
constexpr double kUsualTitleBarHeight = 22;

Display* x11DisplayOf(SDL_Window* window, Window* xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return nullptr;
  }
  if (xwindow != nullptr) {
    *xwindow = info.info.x11.window;
  }
  return info.info.x11.display;
}

// A window manager answers within a millisecond or so, and start-up waits
// for the answer: it is looked for every millisecond.
template <typename Pred>
bool pollFor(double seconds, Pred&& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Name and index, then place and size: "name@index:x,y,wxh".
std::string displayKey(int index, const SDL_Rect& bounds) {
  const char* name = SDL_GetDisplayName(index);
  char key[160];
  std::snprintf(key, sizeof key, "%s@%d:%d,%d,%dx%d", name != nullptr ? name : "display", index, bounds.x, bounds.y,
                bounds.w, bounds.h);
  return key;
}

// Adds one to the event wait's eventfd unless a wake is already pending;
// false when there is no fd. A full counter means a wake is pending too.
// The exchange is a release, so that whatever the waker published before
// is seen by the main thread once it has taken the flag back.
bool writeWake(int fd, std::atomic<bool>* pending) {
  if (fd < 0) {
    return false;
  }
  if (pending->exchange(true, std::memory_order_acq_rel)) {
    return true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
  return true;
}

// Whether SDL's video will be X11's: a display is named, and neither a
// Wayland compositor nor another driver is asked for.
bool choosesX11() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  return display != nullptr && *display != '\0' && (wayland == nullptr || *wayland == '\0') &&
         (driver == nullptr || *driver == '\0' || std::strcmp(driver, "x11") == 0);
}

}  // namespace

Window xWindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return 0;
  }
  return info.info.x11.window;
}

void applySurfaceFormat(const SurfaceFormat& format) {
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, format.alphaSize);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, format.doubleBuffer ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, format.depthSize);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, format.stencilSize);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, format.sampleBuffers);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, format.sampleBuffers > 0 ? format.samples : 0);
}

Session* session() { return installedSession().get(); }

void setSession(std::unique_ptr<Session> s) { installedSession() = std::move(s); }

std::unique_ptr<Session> Session::start() {
  std::unique_ptr<Session> s(new Session());
  // The display link's thread and the main thread take turns with GL's
  // connection, the side connection's reader runs beside the main thread,
  // and off GL's connection SDL's is shared the same way; Xlib must lock.
  XInitThreads();
  // The program's own handlers decide what SIGINT and SIGTERM do.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Touches become the pointer in the translator, the same way whether
  // they come from a device or were made for a test.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Mesa takes a while to load and to set up its screen for GL's own
  // connection; that happens while SDL starts its video and the session
  // reads the desktop, on an X server SDL will choose (GL's connection
  // serves X11 only).
  const bool openedAhead = choosesX11();
  if (openedAhead) {
    GlxConnection::openAhead();
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    GlxConnection::awaitOpenedAhead();
    std::fprintf(stderr, "SDL: could not start video (%s); windows will show nothing\n", SDL_GetError());
    s->x11_ = std::make_unique<X11Extras>(nullptr);
    s->side_ = keptForTheProcess(new X11SideConnection("", nullptr));
    return s;
  }
  s->videoOk_ = true;
  SDL_StartTextInput();

  // A plain window gives SDL's X connection; nothing until GL's is opened
  // needs GL.
  SDL_Window* plain = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
  s->x11_ = std::make_unique<X11Extras>(x11DisplayOf(plain, nullptr));
  if (plain != nullptr) {
    SDL_DestroyWindow(plain);
  }
  if (s->x11_->available()) {
    const char* name = DisplayString(s->x11_->display());
    s->xDisplayName_ = name != nullptr ? name : "";
  }
  // The side connection's news wakes the event wait; the event itself
  // means nothing to the translator.
  s->sideWakeEvent_ = SDL_RegisterEvents(1);
  if (s->x11_->available()) {
    s->wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  s->wakePending_ = new std::atomic<bool>(false);
  const Uint32 wakeType = s->sideWakeEvent_;
  s->side_ =
      keptForTheProcess(new X11SideConnection(s->xDisplayName_, [wakeType, fd = s->wakeFd_, pending = s->wakePending_] {
        if (writeWake(fd, pending)) {
          return;
        }
        if (wakeType != static_cast<Uint32>(-1)) {
          SDL_Event event{};
          event.type = wakeType;
          SDL_PushEvent(&event);
        }
      }));
  // On X11 the side connection is the drop target; elsewhere SDL's own
  // file drops are what there is (SDL sets no XdndAware while they are
  // off, so that drags find the side connection's proxy).
  const int drops = s->side_->available() ? SDL_DISABLE : SDL_ENABLE;
  for (Uint32 type : {SDL_DROPFILE, SDL_DROPTEXT, SDL_DROPBEGIN, SDL_DROPCOMPLETE}) {
    SDL_EventState(type, drops);
  }
  s->refreshDisplays();
  s->measureTitleBar();
  GlxConnection::awaitOpenedAhead();
  // GL's own connection draws every window but the panels, and chooses
  // their visuals: SDL's GL is left to the first panel, after the first
  // frame, as loading it sets Mesa up once more for SDL's connection.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (openedAhead && driver != nullptr && std::strcmp(driver, "x11") == 0) {
    s->glx_ = GlxConnection::open(std::getenv("DISPLAY"));
  }
  if (s->glx_ == nullptr && SDL_GL_LoadLibrary(nullptr) != 0) {
    std::fprintf(stderr, "SDL: could not load OpenGL (%s)\n", SDL_GetError());
  }
  return s;
}

bool Session::wakeThroughFd() const { return writeWake(wakeFd_, wakePending_); }

void Session::takeWakes() const {
  if (wakeFd_ < 0) {
    return;
  }
  // The flag is cleared before the read: a wake written after the read
  // finds it clear and writes again, and one skipped before it is taken
  // with the wake it relied on.
  wakePending_->exchange(false, std::memory_order_acq_rel);
  std::uint64_t wakes = 0;
  [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &wakes, sizeof wakes);
}

Session::~Session() {
  // The session lives until the process ends, and SDL is not shut down
  // then: the X server frees what a client leaves. Quitting SDL would
  // close the connection SDL wakes its event wait through, and read the
  // errors it may have queued there for windows destroyed meanwhile, with
  // Xlib's default handler (which ends the process) back in place.
  for (auto& [format, window] : helpers_) {
    SDL_DestroyWindow(window);
  }
}

void Session::measureTitleBar() {
  windowManager_ = x11_->windowManagerRuns();
  if (!x11_->available()) {
    // Wayland and the like: SDL lets the compositor decorate, and says
    // nothing of how; the usual height keeps frames sensible.
    titleBarHeight_ = kUsualTitleBarHeight;
    return;
  }
  if (!windowManager_) {
    // Nobody draws a title bar: a titled window is its content.
    titleBarHeight_ = 0;
    return;
  }
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
  Window xprobe = 0;
  if (probe == nullptr || x11DisplayOf(probe, &xprobe) == nullptr) {
    titleBarHeight_ = kUsualTitleBarHeight;
    if (probe != nullptr) {
      SDL_DestroyWindow(probe);
    }
    return;
  }
  x11_->setStyle(xprobe, 1);  // titled
  x11_->requestFrameExtents(xprobe);
  std::optional<FrameExtents> extents;
  pollFor(0.5, [&] { return (extents = x11_->frameExtents(xprobe)).has_value(); });
  if (!extents) {
    // A manager that does not answer requests for unmapped windows
    // tells once the window is mapped, out of sight.
    SDL_SetWindowPosition(probe, -10000, -10000);
    x11_->setNoFocusOnMap(xprobe);
    SDL_ShowWindow(probe);
    pollFor(1.0, [&] { return (extents = x11_->frameExtents(xprobe)).has_value(); });
    SDL_HideWindow(probe);
  }
  titleBarHeight_ = extents ? extents->top : kUsualTitleBarHeight;
  SDL_DestroyWindow(probe);
  // The probe's events (if any) mean nothing to anyone.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

NSRect Session::toPlatform(const SDL_Rect& r) const {
  std::lock_guard lock(displayMutex_);
  return NSMakeRect(r.x - originX_, originTop_ - (r.y + r.h), r.w, r.h);
}

SDL_Rect Session::toSdl(NSRect r) const {
  std::lock_guard lock(displayMutex_);
  SDL_Rect out;
  out.x = static_cast<int>(std::lround(r.origin.x + originX_));
  out.w = static_cast<int>(std::lround(r.size.width));
  out.h = static_cast<int>(std::lround(r.size.height));
  out.y = static_cast<int>(std::lround(originTop_ - (r.origin.y + r.size.height)));
  return out;
}

NSPoint Session::pointToPlatform(int x, int y) const {
  std::lock_guard lock(displayMutex_);
  return NSPoint{static_cast<double>(x - originX_), static_cast<double>(originTop_ - y)};
}

std::vector<DisplayInfo> Session::displays() const {
  std::lock_guard lock(displayMutex_);
  return displays_;
}

int Session::sdlDisplayIndex(CGDirectDisplayID id) const {
  std::lock_guard lock(displayMutex_);
  for (std::size_t i = 0; i < displays_.size(); ++i) {
    if (displays_[i].id == id) {
      return displayIndices_[i];
    }
  }
  return -1;
}

void Session::noteColorProfileChanged() {
  std::lock_guard lock(displayMutex_);
  ++colorProfileGeneration_;
}

std::vector<DisplayChange> Session::refreshDisplays() {
  std::vector<DisplayChange> changes;
  if (!videoOk_) {
    return changes;
  }
  const int count = std::max(0, SDL_GetNumVideoDisplays());
  std::lock_guard lock(displayMutex_);
  std::vector<SDL_Rect> bounds(count);
  std::vector<DisplayInfo> fresh;
  std::vector<int> indices;
  for (int i = 0; i < count; ++i) {
    SDL_GetDisplayBounds(i, &bounds[i]);
  }
  // SDL keeps the geometry it read at start-up for an output whose mode
  // changed since; XRandR lists the outputs in SDL's order.
  const std::vector<XScreenArea> areas = side_->screenAreas();
  if (static_cast<int>(areas.size()) == count) {
    for (int i = 0; i < count; ++i) {
      bounds[i] = SDL_Rect{areas[i].x, areas[i].y, areas[i].width, areas[i].height};
    }
  }
  const int originX = count > 0 ? bounds[0].x : 0;
  const int originTop = count > 0 ? bounds[0].y + bounds[0].h : 0;
  for (int i = 0; i < count; ++i) {
    // A display keeps its id while its name, place and size stay.
    const std::string key = displayKey(i, bounds[i]);
    CGDirectDisplayID id = kCGNullDirectDisplay;
    for (auto& [known, knownId] : knownDisplays_) {
      if (known == key) {
        id = knownId;
      }
    }
    if (id == kCGNullDirectDisplay) {
      // The same output at the same index in another place or size:
      // its mode changed, and it stays the display it was.
      const std::string output = key.substr(0, key.find(':'));
      for (std::size_t d = 0; d < displays_.size() && id == kCGNullDirectDisplay; ++d) {
        for (auto& [known, knownId] : knownDisplays_) {
          if (knownId == displays_[d].id && displayIndices_[d] == i && known.substr(0, known.find(':')) == output) {
            id = knownId;
            known = key;
            break;
          }
        }
      }
    }
    if (id == kCGNullDirectDisplay) {
      id = nextDisplayId_++;
      knownDisplays_.emplace_back(key, id);
    }
    DisplayInfo info;
    info.id = id;
    info.frame = NSMakeRect(bounds[i].x - originX, originTop - (bounds[i].y + bounds[i].h), bounds[i].w, bounds[i].h);
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(i, &mode) == 0 && mode.refresh_rate > 0) {
      info.refreshRate = mode.refresh_rate;
    }
    // The root window's profile is the main display's.
    if (i == 0) {
      info.colorProfileGeneration = colorProfileGeneration_;
    }
    fresh.push_back(info);
    indices.push_back(i);
  }
  for (const DisplayInfo& now : fresh) {
    auto before =
        std::find_if(displays_.begin(), displays_.end(), [&](const DisplayInfo& d) { return d.id == now.id; });
    if (before == displays_.end()) {
      changes.push_back({now.id, kCGDisplayAddFlag});
    } else if (!(*before == now)) {
      changes.push_back({now.id, kCGDisplayMovedFlag | kCGDisplaySetModeFlag});
    }
  }
  for (const DisplayInfo& old : displays_) {
    if (std::none_of(fresh.begin(), fresh.end(), [&](const DisplayInfo& d) { return d.id == old.id; })) {
      changes.push_back({old.id, kCGDisplayRemoveFlag});
    }
  }
  if (!displays_.empty() && !fresh.empty() && displays_.front().id != fresh.front().id) {
    changes.push_back({fresh.front().id, kCGDisplaySetMainFlag});
  }
  displays_ = std::move(fresh);
  displayIndices_ = std::move(indices);
  originX_ = originX;
  originTop_ = originTop;
  return changes;
}

void Session::addWindow(SdlWindow* window) { windows_.push_back(window); }

void Session::removeWindow(SdlWindow* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

SdlWindow* Session::windowForId(Uint32 id) const {
  for (SdlWindow* w : windows_) {
    if (w->id == id && id != 0) {
      return w;
    }
  }
  return nullptr;
}

SurfaceFormat Session::windowFormat() const {
  std::lock_guard lock(formatMutex_);
  return windowFormat_;
}

void Session::setWindowFormat(const SurfaceFormat& format) {
  std::lock_guard lock(formatMutex_);
  windowFormat_ = format;
}

void Session::setWindowClass(std::string instance, std::string name) {
  windowInstance_ = std::move(instance);
  windowClass_ = std::move(name);
  for (SdlWindow* w : windows_) {
    if (w->xwindow != 0) {
      x11_->setWindowClass(w->xwindow, windowInstance_, windowClass_);
    }
  }
  x11_->flush();
}

void Session::setApplicationIcon(const std::vector<RasterImage>& sizes) {
  icon_ = X11Extras::iconProperty(sizes);
  for (SdlWindow* w : windows_) {
    if (w->xwindow != 0) {
      x11_->setIcon(w->xwindow, icon_);
    }
  }
  x11_->flush();
}

SDL_Window* Session::helperWindow(const SurfaceFormat& format) {
  std::lock_guard lock(formatMutex_);
  for (auto& [known, window] : helpers_) {
    if (known == format) {
      return window;
    }
  }
  if (!videoOk_) {
    return nullptr;
  }
  SDL_Window* window = makeWindow("", SDL_Rect{0, 0, 1, 1}, SDL_WINDOW_HIDDEN, format, false);
  if (window != nullptr) {
    helpers_.emplace_back(format, window);
  }
  return window;
}

SDL_Window* Session::makeWindow(const char* title, const SDL_Rect& rect, Uint32 flags, const SurfaceFormat& format,
                                bool paintedBySdl) {
  if (glx_ == nullptr || paintedBySdl) {
    applySurfaceFormat(format);
    return SDL_CreateWindow(title, rect.x, rect.y, rect.w, rect.h, flags | SDL_WINDOW_OPENGL);
  }
  const unsigned long visual = glx_->visualFor(format);
  if (visual == 0) {
    SDL_SetError("no X visual has the buffers of the pixel format");
    return nullptr;
  }
  SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, std::to_string(visual).c_str());
  SDL_Window* window = SDL_CreateWindow(title, rect.x, rect.y, rect.w, rect.h, flags);
  SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, "");
  return window;
}

}  // namespace lp::sdl

// What the SDL backend's services share: SDL itself, the X connection
// behind it, the geometry conversion, the display list, the windows and
// the pixel format new windows are made with.
//
// One session exists per process, made by the installer on the main
// thread before any service is used. Members run on the main thread
// unless they say otherwise.
#pragma once

#include "platform/appkit/windows/window_system.h"
#include "platform/backends/sdl/x11_extras.h"
#include "platform/backends/sdl/x11_side_connection.h"
#include "platform/graphics/display_services.h"
#include "platform/graphics/gl_service.h"

#include <SDL.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lp::sdl {

class GlxConnection;

// The GL attributes a window's visual is chosen by: SDL picks the visual
// when it makes the window, so a context and the windows it draws into
// must agree on these.
struct SurfaceFormat {
  bool doubleBuffer = true;
  int depthSize = 24;
  int stencilSize = 0;
  int alphaSize = 8;
  int sampleBuffers = 0;
  int samples = 0;
  friend bool operator==(const SurfaceFormat&, const SurfaceFormat&) = default;
};

// Sets SDL's GL attributes for windows and contexts made next.
void applySurfaceFormat(const SurfaceFormat& format);

// The X window behind an SDL window, or 0 (no window, or not on X11).
Window xWindowOf(SDL_Window* window);

// A window of this backend. The state every setter was last given is kept
// here, so that what the display server cannot show is still recorded.
struct SdlWindow final : NativeWindow {
  SDL_Window* window = nullptr;  // null when SDL could not make one
  Window xwindow = 0;            // 0 when not on X11
  Uint32 id = 0;                 // SDL's window id
  NativeWindowSpec windowSpec;
  SurfaceFormat format;  // the visual it was made with

  NSRect frame;  // the frame last set or reported, platform coordinates
  NSInteger level = 0;
  bool shown = false;
  bool everShown = false;
  bool miniaturized = false;
  // Iconified by the application's Hide: not the user's minimising.
  bool hiddenByApplication = false;
  double alpha = 1;
  bool hasShadow = true;
  bool opaque = true;
  WindowColor background{0.93, 0.93, 0.93, 1};
  bool ignoresMouse = false;
  bool acceptsDrops = false;
  NSSize minSize;
  NSSize aspect;
  // Covering a display: which one, and whether that came from the
  // shielding level rather than setFullScreen.
  CGDirectDisplayID fullScreenDisplay = kCGNullDirectDisplay;
  bool shieldCovering = false;
  bool sdlFullScreen = false;

  // Read on the display link's thread at every swap: what the swap
  // composites under the drawn pixels.
  std::atomic<bool> composeBackground{false};
  std::atomic<float> backgroundRGBA[4] = {0.93f, 0.93f, 0.93f, 1.0f};
  std::atomic<bool> windowOpaque{true};

  bool titled() const { return (windowSpec.styleMask & 1u) != 0; }
};

class Session final {
 public:
  // Starts SDL's video and finds the X connection. Never null: without a
  // display the session still exists and every window is a recording.
  static std::unique_ptr<Session> start();
  ~Session();

  bool videoAvailable() const { return videoOk_; }
  X11Extras& x11() { return *x11_; }
  // The second X connection: the pointer and XRandR's screen changes.
  X11SideConnection& side() { return *side_; }
  const X11SideConnection& side() const { return *side_; }
  const std::string& xDisplayName() const { return xDisplayName_; }
  // The event wait's wake-up on X11: an eventfd that the wait polls beside
  // the X connection, so that waking it sends nothing to the X server.
  // -1 off X11, where wakes go through SDL's event queue. Never closed, as
  // the side connection's thread may write to it until the process ends.
  int wakeFd() const { return wakeFd_; }
  // Wakes the event wait through wakeFd; false when there is none. Any
  // thread. While a wake is pending and not yet taken, nothing is written:
  // posts between two waits cost one write.
  bool wakeThroughFd() const;
  // Main thread, once the wait saw wakeFd readable: takes the wakes
  // written so far, after which the next wake writes again.
  void takeWakes() const;

  // The title bar height in points, measured once at start-up.
  double titleBarHeight() const { return titleBarHeight_; }
  // Whether a window manager decorates windows (measured at start-up).
  bool windowManagerRuns() const { return windowManager_; }

  // --- Geometry: the platform's global y-up coordinates and SDL's
  // (X11's) top-left ones, both in pixels at scale 1.
  NSRect toPlatform(const SDL_Rect& r) const;
  SDL_Rect toSdl(NSRect r) const;
  NSPoint pointToPlatform(int x, int y) const;

  // --- Displays. Any thread: a snapshot taken on the main thread at
  // start-up and whenever SDL reports a change.
  std::vector<DisplayInfo> displays() const;
  // Main thread. Reads SDL's displays again; the changes since the last
  // reading, for the reconfiguration callbacks (empty: nothing changed).
  std::vector<DisplayChange> refreshDisplays();
  // Main thread. The root window's colour profile changed: the main
  // display reads as changed at the next refreshDisplays().
  void noteColorProfileChanged();
  // The SDL display index of a display id, or -1.
  int sdlDisplayIndex(CGDirectDisplayID id) const;

  // --- Windows
  void addWindow(SdlWindow* window);
  void removeWindow(SdlWindow* window);
  SdlWindow* windowForId(Uint32 id) const;
  const std::vector<SdlWindow*>& windows() const { return windows_; }

  // The format windows are made with: that of the last context made, so
  // that the player's context (made first) and its window agree.
  SurfaceFormat windowFormat() const;
  void setWindowFormat(const SurfaceFormat& format);

  // WM_CLASS for windows made from now on and those that exist.
  const std::string& windowInstance() const { return windowInstance_; }
  const std::string& windowClass() const { return windowClass_; }
  void setWindowClass(std::string instance, std::string name);
  // _NET_WM_ICON's contents (X11Extras::iconProperty) for windows made
  // from now on and those that exist.
  const std::vector<unsigned long>& applicationIcon() const { return icon_; }
  void setApplicationIcon(const std::vector<RasterImage>& sizes);

  // A hidden window with `format`, for contexts that have no window yet
  // and for the pixel-format probe. Kept until the session ends.
  SDL_Window* helperWindow(const SurfaceFormat& format);
  // An SDL window of `format` with SDL's `flags`. One that SDL itself
  // paints GL into (`paintedBySdl`: a panel) is an OpenGL window of SDL's,
  // and the first one loads SDL's GL; the others are drawn on GL's own
  // connection when there is one, and then get the visual SDL's GL would
  // have given them without SDL loading its GL. Main thread.
  SDL_Window* makeWindow(const char* title, const SDL_Rect& rect, Uint32 flags, const SurfaceFormat& format,
                         bool paintedBySdl);

 private:
  Session() = default;
  void measureTitleBar();

  bool videoOk_ = false;
  // GL's own connection, opened while SDL started its video; null when
  // SDL's GL makes the windows' visuals.
  GlxConnection* glx_ = nullptr;
  std::unique_ptr<X11Extras> x11_;
  X11SideConnection* side_ = nullptr;  // never destroyed (see its header)
  Uint32 sideWakeEvent_ = 0;
  int wakeFd_ = -1;  // start-up
  // Whether a wake was written and not yet taken. Never freed, like the
  // fd: the side connection's thread may wake until the process ends.
  std::atomic<bool>* wakePending_ = nullptr;
  std::string xDisplayName_;
  double titleBarHeight_ = 0;
  bool windowManager_ = false;

  mutable std::mutex displayMutex_;
  // Guarded by displayMutex_: the snapshot, and SDL's index for each.
  std::vector<DisplayInfo> displays_;
  std::vector<int> displayIndices_;
  std::vector<std::pair<std::string, CGDirectDisplayID>> knownDisplays_;  // key -> id, for stable ids
  CGDirectDisplayID nextDisplayId_ = 1;
  std::uint32_t colorProfileGeneration_ = 0;  // guarded
  // The main display's left and top edge in SDL coordinates (guarded).
  int originX_ = 0;
  int originTop_ = 0;

  std::vector<SdlWindow*> windows_;
  mutable std::mutex formatMutex_;
  SurfaceFormat windowFormat_;  // guarded by formatMutex_
  std::string windowInstance_;
  std::string windowClass_;
  std::vector<unsigned long> icon_;
  std::vector<std::pair<SurfaceFormat, SDL_Window*>> helpers_;  // guarded by formatMutex_
};

// The session of the installed backend; null before it is installed.
Session* session();
void setSession(std::unique_ptr<Session> session);

}  // namespace lp::sdl

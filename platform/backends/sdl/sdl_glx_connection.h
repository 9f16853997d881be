// GL's own X connection. On X11 the SDL backend makes every GL context on
// it, makes them current and swaps through it, and not through SDL's
// connection: the display link's thread swaps once a frame, and the replies
// to its swaps' requests arriving on SDL's connection woke the main thread,
// which polls that connection for events, only for it to find nothing
// there. Windows are the X server's objects, so this connection draws into
// SDL's windows by their ids; their visual is the one SDL chose for them.
//
// Any thread (Xlib runs with XInitThreads); a context is current on at
// most one thread at a time, as GLX wants. Windows are X window ids.
#pragma once

#include <string>

// GLX's and Xlib's own types, without their headers' macros (None, Bool...)
// in every file that includes this one.
using GLXContext = struct __GLXcontextRec*;
using GLXFBConfig = struct __GLXFBConfigRec*;
using Display = struct _XDisplay;

namespace lp::sdl {

struct SurfaceFormat;

// The compatibility-profile versions a context is asked for, highest first,
// on this connection and through SDL alike.
struct GlVersion {
  int major, minor;
};
inline constexpr GlVersion kCompatibilityVersions[] = {{4, 6}, {4, 5}, {4, 4}, {4, 3}, {4, 2}, {4, 1},
                                                       {4, 0}, {3, 3}, {3, 2}, {3, 1}, {3, 0}};

class GlxConnection final {
 public:
  // The process's connection to `displayName`, opened at the first call and
  // kept until the process ends; null when it cannot be opened or offers no
  // GLX 1.3, and then GL goes through SDL. The first call is the main
  // thread's.
  static GlxConnection* open(const std::string& displayName);

  // Opens the connection to the display DISPLAY names, the one SDL's X11
  // video opens, on a thread of its own, so that Mesa sets up its screen
  // for it while SDL starts its video; the first open() or
  // awaitOpenedAhead() takes it. Main thread, before SDL starts its video.
  static void openAhead();
  // Waits for openAhead()'s thread, if there is one. Mesa is not set up
  // from two threads at once: SDL's GL waits for this.
  static void awaitOpenedAhead();

  // The X visual that SDL's own GL would give a window of `format`: the
  // one GLX chooses for it; 0 when none has its buffers.
  unsigned long visualFor(const SurfaceFormat& format);

  // A context for windows of the visual of `window`, sharing objects with
  // `share` when not null: a compatibility profile at the highest version
  // the driver offers (4.6 down to 3.0), then a legacy context, then core
  // 3.3; `compatibility` says which. Null when none can be made.
  GLXContext createContext(unsigned long window, GLXContext share, bool* compatibility);
  void destroyContext(GLXContext context);

  bool makeCurrent(unsigned long drawable, GLXContext context);
  // Leaves the calling thread with no current context.
  void releaseCurrent();
  // The calling thread's current context, if it came from here.
  GLXContext currentContext() const;

  void swap(unsigned long drawable);
  // The swap interval of `drawable`, which the calling thread's current
  // context draws into; nothing when the driver cannot set one.
  void setSwapInterval(unsigned long drawable, int interval);

 private:
  explicit GlxConnection(Display* display);
  // Null when `displayName` (DISPLAY's when null) cannot be opened or
  // offers no GLX 1.3.
  static GlxConnection* connect(const char* displayName);
  GLXContext createWithAttributes(GLXFBConfig config, GLXContext share, const int* attributes);

  Display* display_;
  GLXContext (*createContextAttribs_)(Display*, GLXFBConfig, GLXContext, int, const int*) = nullptr;
  bool visualTypes_ = false;  // GLX_EXT_visual_info
  void (*swapIntervalExt_)(Display*, unsigned long, int) = nullptr;
  int (*swapIntervalMesa_)(unsigned int) = nullptr;
};

}  // namespace lp::sdl

#include "platform/backends/sdl/sdl_glx_connection.h"

#include "platform/backends/sdl/sdl_session.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace lp::sdl {
namespace {

// A failed attempt at a context is an X error; while contexts are made,
// those of this connection are expected and dropped, and every other goes
// to the handler that was there before.
std::mutex trapMutex;
std::atomic<Display*> trappedDisplay{nullptr};
std::atomic<XErrorHandler> previousHandler{nullptr};

int dropTrappedErrors(Display* display, XErrorEvent* event) {
  if (display == trappedDisplay.load()) {
    return 0;
  }
  const XErrorHandler previous = previousHandler.load();
  return previous != nullptr ? previous(display, event) : 0;
}

class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : lock_(trapMutex), display_(display) {
    XSync(display_, False);
    trappedDisplay = display_;
    previousHandler = XSetErrorHandler(dropTrappedErrors);
  }
  ~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previousHandler.load());
    trappedDisplay = nullptr;
  }

 private:
  std::lock_guard<std::mutex> lock_;
  Display* display_;
};

bool hasExtension(const char* extensions, const char* name) {
  if (extensions == nullptr) {
    return false;
  }
  const std::size_t length = std::strlen(name);
  for (const char* at = std::strstr(extensions, name); at != nullptr; at = std::strstr(at + length, name)) {
    const bool starts = at == extensions || at[-1] == ' ';
    const bool ends = at[length] == ' ' || at[length] == '\0';
    if (starts && ends) {
      return true;
    }
  }
  return false;
}

template <typename Function>
Function lookUp(const char* name) {
  return reinterpret_cast<Function>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

// The process's one connection, opened once: on openAhead()'s thread or
// by the first open().
struct Opening {
  std::mutex mutex;
  std::thread ahead;
  GlxConnection* aheadConnection = nullptr;  // the thread's, read after its join
  bool opened = false;
  GlxConnection* connection = nullptr;
};

Opening& opening() {
  // Kept for the process: its thread is joined long before the end.
  static auto* instance = new Opening();
  return *instance;
}

}  // namespace

GlxConnection* GlxConnection::connect(const char* displayName) {
  Display* display = XOpenDisplay(displayName);
  if (display == nullptr) {
    return nullptr;
  }
  int major = 0;
  int minor = 0;
  if (!glXQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 3)) {
    XCloseDisplay(display);
    return nullptr;
  }
  return new GlxConnection(display);
}

void GlxConnection::openAhead() {
  Opening& o = opening();
  std::lock_guard lock(o.mutex);
  if (o.opened || o.ahead.joinable()) {
    return;
  }
  o.ahead = std::thread([&o] { o.aheadConnection = connect(nullptr); });
}

void GlxConnection::awaitOpenedAhead() {
  Opening& o = opening();
  std::lock_guard lock(o.mutex);
  if (o.ahead.joinable()) {
    o.ahead.join();
    o.connection = o.aheadConnection;
    o.opened = true;
  }
}

GlxConnection* GlxConnection::open(const std::string& displayName) {
  awaitOpenedAhead();
  Opening& o = opening();
  std::lock_guard lock(o.mutex);
  if (!o.opened) {
    o.connection = displayName.empty() ? nullptr : connect(displayName.c_str());
    o.opened = true;
  }
  // Without SDL's X connection, GL goes through SDL.
  return displayName.empty() ? nullptr : o.connection;
}

GlxConnection::GlxConnection(Display* display) : display_(display) {
  const char* extensions = glXQueryExtensionsString(display_, DefaultScreen(display_));
  if (hasExtension(extensions, "GLX_ARB_create_context")) {
    createContextAttribs_ = lookUp<PFNGLXCREATECONTEXTATTRIBSARBPROC>("glXCreateContextAttribsARB");
  }
  visualTypes_ = hasExtension(extensions, "GLX_EXT_visual_info");
  if (hasExtension(extensions, "GLX_EXT_swap_control")) {
    swapIntervalExt_ = lookUp<PFNGLXSWAPINTERVALEXTPROC>("glXSwapIntervalEXT");
  } else if (hasExtension(extensions, "GLX_MESA_swap_control")) {
    swapIntervalMesa_ = lookUp<int (*)(unsigned int)>("glXSwapIntervalMESA");
  }
}

unsigned long GlxConnection::visualFor(const SurfaceFormat& format) {
  // SDL's own request for the same format, so that a window gets the
  // visual it would have had with SDL's GL.
  std::vector<int> wanted = {GLX_RGBA, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8};
  if (format.alphaSize > 0) {
    wanted.insert(wanted.end(), {GLX_ALPHA_SIZE, format.alphaSize});
  }
  if (format.doubleBuffer) {
    wanted.push_back(GLX_DOUBLEBUFFER);
  }
  wanted.insert(wanted.end(), {GLX_DEPTH_SIZE, format.depthSize});
  if (format.stencilSize > 0) {
    wanted.insert(wanted.end(), {GLX_STENCIL_SIZE, format.stencilSize});
  }
  if (format.sampleBuffers > 0) {
    wanted.insert(wanted.end(), {GLX_SAMPLE_BUFFERS, format.sampleBuffers, GLX_SAMPLES, format.samples});
  }
  // A direct-colour visual first, then a true-colour one, then any.
  const std::size_t untyped = wanted.size();
  XVisualInfo* info = nullptr;
  for (const int type : {GLX_DIRECT_COLOR_EXT, GLX_TRUE_COLOR_EXT, 0}) {
    if (type != 0 && !visualTypes_) {
      continue;
    }
    wanted.resize(untyped);
    if (type != 0) {
      wanted.insert(wanted.end(), {GLX_X_VISUAL_TYPE_EXT, type});
    }
    wanted.push_back(None);
    if ((info = glXChooseVisual(display_, DefaultScreen(display_), wanted.data())) != nullptr) {
      break;
    }
  }
  if (info == nullptr) {
    return 0;
  }
  const unsigned long visual = info->visualid;
  XFree(info);
  return visual;
}

GLXContext GlxConnection::createWithAttributes(GLXFBConfig config, GLXContext share, const int* attributes) {
  ErrorTrap trap(display_);
  return createContextAttribs_(display_, config, share, True, attributes);
}

GLXContext GlxConnection::createContext(unsigned long window, GLXContext share, bool* compatibility) {
  XWindowAttributes attributes;
  if (window == 0 || !XGetWindowAttributes(display_, window, &attributes)) {
    return nullptr;
  }
  const VisualID visual = XVisualIDFromVisual(attributes.visual);
  int count = 0;
  GLXFBConfig* configs = glXGetFBConfigs(display_, XScreenNumberOfScreen(attributes.screen), &count);
  GLXFBConfig config = nullptr;
  for (int i = 0; i < count && config == nullptr; ++i) {
    int id = 0;
    int drawables = 0;
    glXGetFBConfigAttrib(display_, configs[i], GLX_VISUAL_ID, &id);
    glXGetFBConfigAttrib(display_, configs[i], GLX_DRAWABLE_TYPE, &drawables);
    if (static_cast<VisualID>(id) == visual && (drawables & GLX_WINDOW_BIT) != 0) {
      config = configs[i];
    }
  }
  if (configs != nullptr) {
    XFree(configs);
  }
  if (config == nullptr) {
    return nullptr;
  }
  if (createContextAttribs_ != nullptr) {
    for (GlVersion v : kCompatibilityVersions) {
      const int wanted[] = {GLX_CONTEXT_MAJOR_VERSION_ARB,
                            v.major,
                            GLX_CONTEXT_MINOR_VERSION_ARB,
                            v.minor,
                            GLX_CONTEXT_PROFILE_MASK_ARB,
                            GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB,
                            None};
      if (GLXContext context = createWithAttributes(config, share, wanted)) {
        *compatibility = true;
        return context;
      }
    }
  }
  // A driver without GLX_ARB_create_context: its legacy context is the
  // highest compatibility version it has.
  {
    ErrorTrap trap(display_);
    if (GLXContext context = glXCreateNewContext(display_, config, GLX_RGBA_TYPE, share, True)) {
      *compatibility = true;
      return context;
    }
  }
  if (createContextAttribs_ == nullptr) {
    return nullptr;
  }
  const int core[] = {
      GLX_CONTEXT_MAJOR_VERSION_ARB,    3,   GLX_CONTEXT_MINOR_VERSION_ARB, 3, GLX_CONTEXT_PROFILE_MASK_ARB,
      GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
  *compatibility = false;
  return createWithAttributes(config, share, core);
}

void GlxConnection::destroyContext(GLXContext context) {
  if (context == nullptr) {
    return;
  }
  if (glXGetCurrentContext() == context) {
    releaseCurrent();
  }
  glXDestroyContext(display_, context);
}

bool GlxConnection::makeCurrent(unsigned long drawable, GLXContext context) {
  return glXMakeCurrent(display_, drawable, context) == True;
}

void GlxConnection::releaseCurrent() { glXMakeCurrent(display_, None, nullptr); }

GLXContext GlxConnection::currentContext() const {
  return glXGetCurrentDisplay() == display_ ? glXGetCurrentContext() : nullptr;
}

void GlxConnection::swap(unsigned long drawable) { glXSwapBuffers(display_, drawable); }

void GlxConnection::setSwapInterval(unsigned long drawable, int interval) {
  if (swapIntervalExt_ != nullptr) {
    swapIntervalExt_(display_, drawable, interval);
  } else if (swapIntervalMesa_ != nullptr) {
    swapIntervalMesa_(static_cast<unsigned int>(interval));
  }
}

}  // namespace lp::sdl

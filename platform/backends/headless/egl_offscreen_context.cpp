// Offscreen OpenGL through EGL on Mesa.
//
// Supports: Mesa's surfaceless platform (no display server needed), with the
// default EGL display and a 1x1 pbuffer as the fallback; compatibility
// profiles from the highest version offered down to 3.3, then core profiles
// as a last resort; sharing objects with another context of this class.
// Cannot: present anything, or give a usable default framebuffer.
#include "platform/backends/headless/egl_offscreen_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <mutex>
#include <utility>

namespace lp::headless {
namespace {

const char* eglErrorName(EGLint code) {
  switch (code) {
    case EGL_SUCCESS:
      return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED:
      return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS:
      return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC:
      return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE:
      return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG:
      return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT:
      return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE:
      return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY:
      return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH:
      return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP:
      return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW:
      return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER:
      return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE:
      return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST:
      return "EGL_CONTEXT_LOST";
    default:
      return "unknown EGL error";
  }
}

bool hasExtension(const char* list, const char* name) {
  if (list == nullptr) {
    return false;
  }
  const std::size_t length = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
    const bool startsWord = p == list || p[-1] == ' ';
    const bool endsWord = p[length] == ' ' || p[length] == '\0';
    if (startsWord && endsWord) {
      return true;
    }
  }
  return false;
}

struct OpenedDisplay {
  EGLDisplay display = EGL_NO_DISPLAY;
  bool surfaceless = false;
  std::string name;
};

OpenedDisplay openDisplay(std::string* error) {
  OpenedDisplay result;
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay display =
        eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, reinterpret_cast<void*>(EGL_DEFAULT_DISPLAY), nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor)) {
      result.display = display;
      result.surfaceless = true;
      result.name = "EGL " + std::to_string(major) + "." + std::to_string(minor) + " surfaceless";
      return result;
    }
  }
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLint major = 0;
  EGLint minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
    if (error != nullptr) {
      *error = std::string("EGL: could not initialise a display (") + eglErrorName(eglGetError()) + ")";
    }
    return result;
  }
  result.display = display;
  result.name = "EGL " + std::to_string(major) + "." + std::to_string(minor) + " default display";
  return result;
}

// The display every context of this class lives on, opened once and kept
// initialised until the process ends. Terminating it would unload Mesa's
// driver, and each unload loses the tables the driver set up once (a leak
// per cycle), while the next context pays for loading it all again. A
// display that could not be opened is tried again by the next caller.
OpenedDisplay processDisplay(std::string* error) {
  static std::mutex mutex;
  static OpenedDisplay opened;
  std::lock_guard lock(mutex);
  if (opened.display == EGL_NO_DISPLAY) {
    opened = openDisplay(error);
  }
  return opened;
}

EGLConfig chooseConfig(EGLDisplay display, bool wantPbuffer) {
  const EGLint attributes[] = {
      EGL_SURFACE_TYPE,
      wantPbuffer ? EGL_PBUFFER_BIT : EGL_DONT_CARE,
      EGL_RENDERABLE_TYPE,
      EGL_OPENGL_BIT,
      EGL_RED_SIZE,
      8,
      EGL_GREEN_SIZE,
      8,
      EGL_BLUE_SIZE,
      8,
      EGL_ALPHA_SIZE,
      8,
      EGL_NONE,
  };
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) {
    return nullptr;
  }
  return config;
}

struct Version {
  int major;
  int minor;
};

constexpr Version kVersions[] = {{4, 6}, {4, 5}, {4, 4}, {4, 3}, {4, 2}, {4, 1}, {4, 0}, {3, 3}};

}  // namespace

struct EglOffscreenContext::State {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  bool surfaceless = false;
  std::string displayName;
  int major = 0;
  int minor = 0;
  bool compatibility = false;
  std::string description;

  ~State() {
    if (display == EGL_NO_DISPLAY) {
      return;
    }
    if (context != EGL_NO_CONTEXT) {
      if (eglGetCurrentContext() == context) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      eglDestroyContext(display, context);
    }
    if (surface != EGL_NO_SURFACE) {
      eglDestroySurface(display, surface);
    }
  }
};

std::unique_ptr<EglOffscreenContext> EglOffscreenContext::create(const EglOffscreenContext* shareWith,
                                                                 std::string* error) {
  auto fail = [error](std::string message) -> std::unique_ptr<EglOffscreenContext> {
    if (error != nullptr) {
      *error = std::move(message);
    }
    return nullptr;
  };

  auto state = std::make_unique<State>();
  if (shareWith != nullptr) {
    // Objects are shared only between contexts of one display.
    state->display = shareWith->state_->display;
    state->config = shareWith->state_->config;
    state->surfaceless = shareWith->state_->surfaceless;
    state->displayName = shareWith->state_->displayName;
  } else {
    std::string displayError;
    OpenedDisplay opened = processDisplay(&displayError);
    if (opened.display == EGL_NO_DISPLAY) {
      return fail(displayError);
    }
    state->display = opened.display;
    state->surfaceless = opened.surfaceless;
    state->displayName = opened.name;
  }
  EGLDisplay display = state->display;

  if (!eglBindAPI(EGL_OPENGL_API)) {
    return fail("EGL: the driver offers no desktop OpenGL");
  }

  const bool noSurfaceNeeded = hasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
  if (state->config == nullptr) {
    state->config = chooseConfig(display, true);
    if (state->config == nullptr && noSurfaceNeeded) {
      state->config = chooseConfig(display, false);
    }
    if (state->config == nullptr) {
      return fail("EGL: no RGBA8 configuration for desktop OpenGL");
    }
  }

  EGLContext share = shareWith != nullptr ? shareWith->state_->context : EGL_NO_CONTEXT;
  EGLint lastError = EGL_SUCCESS;
  for (EGLint profile : {EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT}) {
    for (Version version : kVersions) {
      const EGLint attributes[] = {
          EGL_CONTEXT_MAJOR_VERSION,
          version.major,
          EGL_CONTEXT_MINOR_VERSION,
          version.minor,
          EGL_CONTEXT_OPENGL_PROFILE_MASK,
          profile,
          EGL_NONE,
      };
      state->context = eglCreateContext(display, state->config, share, attributes);
      if (state->context != EGL_NO_CONTEXT) {
        break;
      }
      lastError = eglGetError();
    }
    if (state->context != EGL_NO_CONTEXT) {
      break;
    }
  }
  if (state->context == EGL_NO_CONTEXT) {
    return fail(std::string("EGL: no OpenGL 3.3 context (") + eglErrorName(lastError) + ")");
  }

  if (!noSurfaceNeeded) {
    const EGLint attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    state->surface = eglCreatePbufferSurface(display, state->config, attributes);
    if (state->surface == EGL_NO_SURFACE) {
      return fail(std::string("EGL: could not create a pbuffer (") + eglErrorName(eglGetError()) + ")");
    }
  }

  // Ask the context itself what it is; the version requested is a floor.
  EGLDisplay previousDisplay = eglGetCurrentDisplay();
  EGLContext previousContext = eglGetCurrentContext();
  EGLSurface previousDraw = eglGetCurrentSurface(EGL_DRAW);
  EGLSurface previousRead = eglGetCurrentSurface(EGL_READ);
  if (!eglMakeCurrent(display, state->surface, state->surface, state->context)) {
    return fail(std::string("EGL: could not make the new context current (") + eglErrorName(eglGetError()) + ")");
  }
  GLint major = 0;
  GLint minor = 0;
  GLint profileMask = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profileMask);
  state->major = major;
  state->minor = minor;
  state->compatibility = (profileMask & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) != 0;
  if (previousContext != EGL_NO_CONTEXT) {
    eglMakeCurrent(previousDisplay, previousDraw, previousRead, previousContext);
  } else {
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }

  state->description = state->displayName + ", OpenGL " + std::to_string(major) + "." + std::to_string(minor) +
                       (state->compatibility ? " compatibility" : " core");
  return std::unique_ptr<EglOffscreenContext>(new EglOffscreenContext(std::move(state)));
}

EglOffscreenContext::EglOffscreenContext(std::unique_ptr<State> state) : state_(std::move(state)) {}

EglOffscreenContext::~EglOffscreenContext() = default;

bool EglOffscreenContext::makeCurrent() {
  // The bound API is per thread, and this may be a thread that never said.
  eglBindAPI(EGL_OPENGL_API);
  return eglMakeCurrent(state_->display, state_->surface, state_->surface, state_->context) == EGL_TRUE;
}

void EglOffscreenContext::releaseCurrent() {
  eglBindAPI(EGL_OPENGL_API);
  if (eglGetCurrentContext() == state_->context) {
    eglMakeCurrent(state_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
}

bool EglOffscreenContext::isCurrent() const {
  eglBindAPI(EGL_OPENGL_API);
  return eglGetCurrentContext() == state_->context;
}

int EglOffscreenContext::majorVersion() const { return state_->major; }
int EglOffscreenContext::minorVersion() const { return state_->minor; }
bool EglOffscreenContext::isCompatibilityProfile() const { return state_->compatibility; }
const std::string& EglOffscreenContext::description() const { return state_->description; }

}  // namespace lp::headless

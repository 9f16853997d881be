// The OpenGL service a backend provides: pixel formats, contexts, making a
// context current on a thread, drawables and presenting.
//
// This is the backend boundary only. Callers use the CGL names of
// cgl_context.h (CGLChoosePixelFormat, CGLCreateContext,
// CGLSetCurrentContext, CGLSetParameter, CGLFlushDrawable...) and the GL
// calls of gl_calls.h, which keep the logic that holds for every backend:
// parsing the attribute list, and the rule that a context is current on at
// most one thread at a time (the graphics layer never asks the backend to
// make a context current on a second thread while a first one holds it).
//
// Drawables are opaque NativeWindow handles that the window system gives;
// the GL service and the window system of one backend know each other.
#pragma once

#include "platform/foundation/ns_geometry.h"

#include <memory>
#include <string>

namespace lp {

// A window of the window system, as a drawable. Each backend defines it.
struct NativeWindow;

// What a pixel-format attribute list asks for, parsed above the backends.
struct GLPixelFormatRequest {
  bool doubleBuffer = false;
  bool accelerated = false;  // a renderer the backend counts as hardware
  bool noRecovery = false;   // no fallback to another renderer
  bool multisample = false;  // the multisample hint
  int sampleBuffers = 0;     // 0 or 1
  int samples = 0;           // per pixel, when sampleBuffers is 1
  int depthSize = 0;         // bits
  int stencilSize = 0;       // bits
  int colorSize = 0;         // bits of red+green+blue; 0 = whatever
  int alphaSize = 0;         // bits
};

// A pixel format the backend can give. Immutable once made; any thread.
class GLPixelFormat {
 public:
  virtual ~GLPixelFormat();
  // What the format really has (at least what was asked for).
  virtual GLPixelFormatRequest description() const = 0;
};

// A context of the backend. The graphics layer owns it (through a
// CGLContextObj) and calls the members below under the current-context rule.
// It is destroyed on a thread where it is current (then the destructor
// frees what it can and leaves nothing current there) or where it is
// current nowhere.
class GLContext {
 public:
  virtual ~GLContext();
};

class GLService {
 public:
  virtual ~GLService();

  // Any thread. A format with at least what `request` asks for, or nullptr
  // when the backend cannot give one (no renderer matches). The caller owns
  // the result.
  virtual std::unique_ptr<GLPixelFormat> choosePixelFormat(const GLPixelFormatRequest& request) = 0;

  // Any thread. A new context for `format`, a compatibility profile at the
  // highest version the driver offers, sharing objects with `share` when it
  // is given. Not current anywhere. nullptr on failure, with one line in
  // `*error` (when not null) naming the subsystem, e.g. "EGL: ...".
  virtual std::unique_ptr<GLContext> createContext(const GLPixelFormat& format, GLContext* share,
                                                   std::string* error) = 0;

  // Calling thread. Makes `context` current here, with its drawable (if
  // any) as the target of framebuffer defaultFramebuffer(). The graphics
  // layer guarantees that it is current on no other thread and that the
  // thread's previous context was released. False when the driver refuses.
  virtual bool makeCurrent(GLContext& context) = 0;

  // Calling thread, where `context` is current. Releases it, so that
  // another thread may make it current.
  virtual void releaseCurrent(GLContext& context) = 0;

  // Thread where `context` is current. Renders into `window` from now on
  // (nullptr: no drawable), sized as the window's content is now.
  virtual void attachDrawable(GLContext& context, NativeWindow* window) = 0;

  // Thread where `context` is current. Follows the drawable's new size
  // after its window was resized. Does nothing without a drawable.
  virtual void updateDrawable(GLContext& context) = 0;

  // Thread where `context` is current. Presents what was drawn into the
  // drawable (waiting for the refresh when the swap interval is 1). Does
  // nothing without a drawable. `opaqueFrame`: whoever drew the frame knows
  // that it covers the drawable with opaque pixels (lp::cgl::setFrameOpaque),
  // so that anything composited under its transparent pixels would change
  // none; false when nobody said so.
  virtual void swapBuffers(GLContext& context, bool opaqueFrame) = 0;

  // Thread where `context` is current. The framebuffer name that stands
  // for the drawable: 0 for a window system's own framebuffer, the name of
  // an offscreen framebuffer object where the drawable is one. Render code
  // that means "the window" binds this, never a literal 0.
  virtual unsigned defaultFramebuffer(GLContext& context) = 0;

  // Any thread. The drawable's size in pixels; {0, 0} without one.
  virtual CGSize drawableSize(GLContext& context) = 0;

  // Any thread. 1: swaps wait for the display's refresh; 0: they do not.
  virtual void setSwapInterval(GLContext& context, int interval) = 0;

  // Any thread. false: the surface is not opaque, so its transparent
  // pixels show the window (and what is behind it) through.
  virtual void setSurfaceOpaque(GLContext& context, bool opaque) = 0;
};

// The installed GL service. Any thread; asserts that a backend is
// installed; lives until the process ends.
GLService& glService();

// For lp::installBackend, as setDisplayServices: the graphics layer owns the
// service from now on; a second call replaces and destroys the first.
void setGLService(std::unique_ptr<GLService> service);

}  // namespace lp

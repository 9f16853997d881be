// The CGL handles over the backend's GL service, and the current-context
// rule that holds for every backend: one thread per context, one context
// per thread, handed over only once the holder has let go.
#include "platform/graphics/cgl_context.h"

#include "platform/graphics/gl_calls.h"

#include "platform/graphics/gl_service.h"
#include "platform/graphics/pixel_format_attributes.h"
#include "platform/runtime/lp_assert.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct CGLPixelFormatObject {
  std::unique_ptr<lp::GLPixelFormat> format;
  lp::GLPixelFormatRequest description;
};

struct CGLContextObject {
  std::unique_ptr<lp::GLContext> context;

  // `holder` is the thread where the context is current (a default id when
  // none); guarded by `mutex`, and `released` is signalled when it becomes
  // free.
  std::mutex mutex;
  std::condition_variable released;
  std::thread::id holder;

  std::atomic<lp::NativeWindow*> window{nullptr};
  // Whether the context has had a drawable yet: the first one sets its
  // viewport, as a GL context's viewport starts out the size of the first
  // window it draws into.
  bool hadDrawable = false;
  std::atomic<GLint> swapInterval{1};
  std::atomic<GLint> surfaceOpacity{1};
  // Set by the code that drew the frame, taken by the flush.
  std::atomic<bool> frameOpaque{false};
};

namespace {

std::atomic<double> handoverTimeoutSeconds{2.0};

void releaseHold(CGLContextObj ctx) {
  lp::glService().releaseCurrent(*ctx->context);
  {
    std::lock_guard lock(ctx->mutex);
    ctx->holder = std::thread::id();
  }
  ctx->released.notify_all();
}

// The context current on this thread. A thread that ends while it holds one
// lets go of it, so that the context is not stranded on a dead thread.
struct CurrentSlot {
  CGLContextObj context = nullptr;
  ~CurrentSlot() {
    if (context != nullptr) {
      releaseHold(context);
    }
  }
};

thread_local CurrentSlot currentSlot;

bool acquireHold(CGLContextObj ctx) {
  {
    std::unique_lock lock(ctx->mutex);
    const auto timeout = std::chrono::duration<double>(handoverTimeoutSeconds.load());
    const bool free = ctx->released.wait_for(lock, timeout, [&] { return ctx->holder == std::thread::id(); });
    LP_ASSERT(free, "GL: a context is current on another thread that did not release it");
    ctx->holder = std::this_thread::get_id();
  }
  if (!lp::glService().makeCurrent(*ctx->context)) {
    {
      std::lock_guard lock(ctx->mutex);
      ctx->holder = std::thread::id();
    }
    ctx->released.notify_all();
    return false;
  }
  return true;
}

CGLError makeCurrentHere(CGLContextObj ctx) {
  if (currentSlot.context == ctx) {
    return kCGLNoError;
  }
  return CGLSetCurrentContext(ctx);
}

}  // namespace

CGLError CGLChoosePixelFormat(const CGLPixelFormatAttribute* attributes, CGLPixelFormatObj* pix, GLint* npix) {
  if (attributes == nullptr || pix == nullptr) {
    return kCGLBadAddress;
  }
  *pix = nullptr;
  if (npix != nullptr) {
    *npix = 0;
  }
  lp::GLPixelFormatRequest request;
  if (!lp::parsePixelFormatAttributes(attributes, &request)) {
    return kCGLBadAttribute;
  }
  auto format = lp::glService().choosePixelFormat(request);
  if (format == nullptr) {
    return kCGLNoError;
  }
  auto* object = new CGLPixelFormatObject;
  object->description = format->description();
  object->format = std::move(format);
  *pix = object;
  if (npix != nullptr) {
    *npix = 1;
  }
  return kCGLNoError;
}

CGLError CGLDestroyPixelFormat(CGLPixelFormatObj pix) {
  delete pix;
  return kCGLNoError;
}

CGLError CGLDescribePixelFormat(CGLPixelFormatObj pix, GLint /*virtualScreen*/, CGLPixelFormatAttribute attribute,
                                GLint* value) {
  if (pix == nullptr) {
    return kCGLBadPixelFormat;
  }
  if (value == nullptr) {
    return kCGLBadAddress;
  }
  const lp::GLPixelFormatRequest& d = pix->description;
  switch (attribute) {
    case kCGLPFADoubleBuffer:
      *value = d.doubleBuffer;
      break;
    case kCGLPFAAccelerated:
      *value = d.accelerated;
      break;
    case kCGLPFANoRecovery:
      *value = d.noRecovery;
      break;
    case kCGLPFAMultisample:
      *value = d.multisample;
      break;
    case kCGLPFASampleBuffers:
      *value = d.sampleBuffers;
      break;
    case kCGLPFASamples:
      *value = d.samples;
      break;
    case kCGLPFADepthSize:
      *value = d.depthSize;
      break;
    case kCGLPFAStencilSize:
      *value = d.stencilSize;
      break;
    case kCGLPFAColorSize:
      *value = d.colorSize;
      break;
    case kCGLPFAAlphaSize:
      *value = d.alphaSize;
      break;
    default:
      return kCGLBadAttribute;
  }
  return kCGLNoError;
}

CGLError CGLCreateContext(CGLPixelFormatObj pix, CGLContextObj share, CGLContextObj* ctx) {
  if (ctx == nullptr) {
    return kCGLBadAddress;
  }
  *ctx = nullptr;
  if (pix == nullptr) {
    return kCGLBadPixelFormat;
  }
  auto context =
      lp::glService().createContext(*pix->format, share != nullptr ? share->context.get() : nullptr, nullptr);
  if (context == nullptr) {
    return kCGLBadAlloc;
  }
  auto* object = new CGLContextObject;
  object->context = std::move(context);
  *ctx = object;
  return kCGLNoError;
}

CGLError CGLDestroyContext(CGLContextObj ctx) {
  if (ctx == nullptr) {
    return kCGLNoError;
  }
  if (currentSlot.context == ctx) {
    // Destroyed while still current here, so that the backend can free
    // what belongs to the context; it lets go of it as it goes.
    currentSlot.context = nullptr;
    delete ctx;
    return kCGLNoError;
  }
  {
    std::lock_guard lock(ctx->mutex);
    LP_ASSERT(ctx->holder == std::thread::id(), "GL: destroying a context that another thread holds");
  }
  delete ctx;
  return kCGLNoError;
}

CGLError CGLSetCurrentContext(CGLContextObj ctx) {
  if (currentSlot.context == ctx) {
    return kCGLNoError;
  }
  if (currentSlot.context != nullptr) {
    releaseHold(currentSlot.context);
    currentSlot.context = nullptr;
  }
  if (ctx == nullptr) {
    return kCGLNoError;
  }
  if (!acquireHold(ctx)) {
    return kCGLBadContext;
  }
  currentSlot.context = ctx;
  return kCGLNoError;
}

CGLContextObj CGLGetCurrentContext() { return currentSlot.context; }

CGLError CGLSetParameter(CGLContextObj ctx, CGLContextParameter parameter, const GLint* params) {
  if (ctx == nullptr) {
    return kCGLBadContext;
  }
  if (params == nullptr) {
    return kCGLBadAddress;
  }
  switch (parameter) {
    case kCGLCPSwapInterval:
      ctx->swapInterval = *params;
      lp::glService().setSwapInterval(*ctx->context, *params);
      return kCGLNoError;
    case kCGLCPSurfaceOpacity:
      ctx->surfaceOpacity = *params;
      lp::glService().setSurfaceOpaque(*ctx->context, *params != 0);
      return kCGLNoError;
    default:
      return kCGLBadEnumeration;
  }
}

CGLError CGLGetParameter(CGLContextObj ctx, CGLContextParameter parameter, GLint* params) {
  if (ctx == nullptr) {
    return kCGLBadContext;
  }
  if (params == nullptr) {
    return kCGLBadAddress;
  }
  switch (parameter) {
    case kCGLCPSwapInterval:
      *params = ctx->swapInterval;
      return kCGLNoError;
    case kCGLCPSurfaceOpacity:
      *params = ctx->surfaceOpacity;
      return kCGLNoError;
    default:
      return kCGLBadEnumeration;
  }
}

CGLError CGLFlushDrawable(CGLContextObj ctx) {
  if (ctx == nullptr) {
    return kCGLBadContext;
  }
  if (CGLError error = makeCurrentHere(ctx); error != kCGLNoError) {
    return error;
  }
  lp::glService().swapBuffers(*ctx->context, ctx->frameOpaque.exchange(false));
  return kCGLNoError;
}

namespace lp::cgl {

CGLError setDrawable(CGLContextObj ctx, NativeWindow* window) {
  if (ctx == nullptr) {
    return kCGLBadContext;
  }
  if (CGLError error = makeCurrentHere(ctx); error != kCGLNoError) {
    return error;
  }
  ctx->window = window;
  glService().attachDrawable(*ctx->context, window);
  if (window != nullptr && !ctx->hadDrawable) {
    ctx->hadDrawable = true;
    // The context was first made current on a stand-in surface (a
    // context exists before its window does), so its viewport is that
    // surface's; give it the window's, as if the window had come first.
    const CGSize size = glService().drawableSize(*ctx->context);
    lp::gl::viewport(ctx, 0, 0, static_cast<lp::gl::GLsizei>(size.width), static_cast<lp::gl::GLsizei>(size.height));
  }
  return kCGLNoError;
}

CGLError update(CGLContextObj ctx) {
  if (ctx == nullptr) {
    return kCGLBadContext;
  }
  if (CGLError error = makeCurrentHere(ctx); error != kCGLNoError) {
    return error;
  }
  glService().updateDrawable(*ctx->context);
  return kCGLNoError;
}

NativeWindow* drawable(CGLContextObj ctx) { return ctx != nullptr ? ctx->window.load() : nullptr; }

CGSize drawableSize(CGLContextObj ctx) { return ctx != nullptr ? glService().drawableSize(*ctx->context) : CGSize{}; }

CGLError setFrameOpaque(CGLContextObj ctx, bool opaque) {
  if (ctx == nullptr) {
    return kCGLBadContext;
  }
  ctx->frameOpaque = opaque;
  return kCGLNoError;
}

bool frameOpaque(CGLContextObj ctx) { return ctx != nullptr && ctx->frameOpaque.load(); }

}  // namespace lp::cgl

namespace lp {

GLContext* backendContext(CGLContextObj ctx) { return ctx != nullptr ? ctx->context.get() : nullptr; }

void setContextHandoverTimeoutForTesting(double seconds) { handoverTimeoutSeconds = seconds; }

}  // namespace lp

#include "platform/backends/headless/headless_gl_service.h"

#include "platform/backends/headless/egl_offscreen_context.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/graphics/gl_service.h"
#include "platform/runtime/lp_assert.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace lp::headless {
namespace {

std::mutex sizesMutex;
std::map<const NativeWindow*, CGSize> windowSizes;  // guarded by sizesMutex
std::atomic<int> maxSamples{4};

CGSize windowPixelSize(const NativeWindow* window) {
  std::lock_guard lock(sizesMutex);
  auto it = windowSizes.find(window);
  return it != windowSizes.end() ? it->second : CGSize{};
}

class HeadlessPixelFormat final : public GLPixelFormat {
 public:
  explicit HeadlessPixelFormat(const GLPixelFormatRequest& format) : format_(format) {}
  GLPixelFormatRequest description() const override { return format_; }

 private:
  GLPixelFormatRequest format_;
};

// One offscreen framebuffer: a colour and (optionally) a depth-stencil
// renderbuffer.
struct Framebuffer {
  GLuint framebuffer = 0;
  GLuint color = 0;
  GLuint depthStencil = 0;

  void create(int width, int height, int samples, bool depthStencilWanted) {
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    if (depthStencilWanted) {
      glGenRenderbuffers(1, &depthStencil);
      glBindRenderbuffer(GL_RENDERBUFFER, depthStencil);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width, height);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // New storage holds whatever the driver left there; a new drawable
    // starts transparent black, without touching the clear state.
    const GLfloat zero[4] = {0, 0, 0, 0};
    glClearBufferfv(GL_COLOR, 0, zero);
    if (depthStencilWanted) {
      glClearBufferfi(GL_DEPTH_STENCIL, 0, 1.0f, 0);
    }
  }

  void destroy() {
    if (framebuffer != 0) {
      glDeleteFramebuffers(1, &framebuffer);
    }
    if (color != 0) {
      glDeleteRenderbuffers(1, &color);
    }
    if (depthStencil != 0) {
      glDeleteRenderbuffers(1, &depthStencil);
    }
    *this = Framebuffer{};
  }
};

class HeadlessContext final : public GLContext {
 public:
  HeadlessContext(std::unique_ptr<EglOffscreenContext> egl, const GLPixelFormatRequest& format)
      : egl(std::move(egl)), format(format) {}

  ~HeadlessContext() override {
    // The graphics layer destroys a context where it is current, or
    // where it is current nowhere; only in the first case can the
    // framebuffers be freed here, otherwise they go with the context.
    if (egl->isCurrent()) {
      back.destroy();
      front.destroy();
    }
  }

  // Thread where the context is current: makes the drawable's
  // framebuffers for the window's size now.
  void allocate() {
    const CGSize size = windowPixelSize(window);
    const int w = static_cast<int>(size.width);
    const int h = static_cast<int>(size.height);
    if (w == width && h == height && (back.framebuffer != 0 || w == 0)) {
      return;
    }
    back.destroy();
    front.destroy();
    width = w;
    height = h;
    if (w <= 0 || h <= 0) {
      width = height = 0;
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      return;
    }
    GLint driverMax = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &driverMax);
    const int samples = format.sampleBuffers > 0 ? std::min(format.samples, static_cast<int>(driverMax)) : 0;
    front.create(w, h, 0, false);
    back.create(w, h, samples, format.depthSize > 0 || format.stencilSize > 0);
    backSamples = samples;
    // The back buffer stands for the window: it stays bound as the
    // framebuffer that drawing goes to.
    glBindFramebuffer(GL_FRAMEBUFFER, back.framebuffer);
  }

  std::unique_ptr<EglOffscreenContext> egl;
  GLPixelFormatRequest format;
  NativeWindow* window = nullptr;
  int width = 0;
  int height = 0;
  int backSamples = 0;
  Framebuffer back;
  Framebuffer front;
  std::atomic<int> presents{0};
  std::atomic<int> interval{1};
  std::atomic<bool> opaque{true};
  // The mark the last presented frame came with.
  std::atomic<bool> presentedOpaque{false};
};

HeadlessContext& headless(GLContext& context) { return static_cast<HeadlessContext&>(context); }

class HeadlessGLService final : public GLService {
 public:
  std::unique_ptr<GLPixelFormat> choosePixelFormat(const GLPixelFormatRequest& request) override {
    const int samplesLimit = maxSamples.load();
    if (request.sampleBuffers > 1 || request.samples < 0 || request.depthSize > 32 || request.stencilSize > 8 ||
        request.alphaSize > 8 || request.colorSize > 32) {
      return nullptr;
    }
    if (request.sampleBuffers == 1 && (samplesLimit == 0 || request.samples > samplesLimit)) {
      return nullptr;
    }
    GLPixelFormatRequest format = request;
    format.colorSize = 24;
    format.alphaSize = 8;
    format.depthSize = request.depthSize > 0 ? 24 : 0;
    if (request.depthSize > 24) {
      format.depthSize = request.depthSize;
    }
    format.stencilSize = request.stencilSize > 0 ? 8 : 0;
    format.accelerated = true;
    if (format.sampleBuffers == 1 && format.samples == 0) {
      format.samples = std::min(4, samplesLimit);
    }
    if (format.sampleBuffers == 0) {
      format.samples = 0;
    }
    return std::make_unique<HeadlessPixelFormat>(format);
  }

  std::unique_ptr<GLContext> createContext(const GLPixelFormat& format, GLContext* share, std::string* error) override {
    const EglOffscreenContext* shareWith = share != nullptr ? headless(*share).egl.get() : nullptr;
    auto egl = EglOffscreenContext::create(shareWith, error);
    if (egl == nullptr) {
      return nullptr;
    }
    return std::make_unique<HeadlessContext>(std::move(egl), format.description());
  }

  bool makeCurrent(GLContext& context) override { return headless(context).egl->makeCurrent(); }

  void releaseCurrent(GLContext& context) override {
    // Work queued on one thread must be done before another thread
    // reads what it drew.
    glFlush();
    headless(context).egl->releaseCurrent();
  }

  void attachDrawable(GLContext& context, NativeWindow* window) override {
    HeadlessContext& c = headless(context);
    c.window = window;
    c.allocate();
  }

  void updateDrawable(GLContext& context) override {
    HeadlessContext& c = headless(context);
    if (c.window != nullptr) {
      c.allocate();
    }
  }

  void swapBuffers(GLContext& context, bool opaqueFrame) override {
    HeadlessContext& c = headless(context);
    if (c.back.framebuffer == 0) {
      return;
    }
    GLint draw = 0;
    GLint read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, c.back.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, c.front.framebuffer);
    glBlitFramebuffer(0, 0, c.width, c.height, 0, 0, c.width, c.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    glFlush();
    c.presentedOpaque = opaqueFrame;
    ++c.presents;
  }

  unsigned defaultFramebuffer(GLContext& context) override { return headless(context).back.framebuffer; }

  CGSize drawableSize(GLContext& context) override {
    HeadlessContext& c = headless(context);
    return CGSize{static_cast<double>(c.width), static_cast<double>(c.height)};
  }

  void setSwapInterval(GLContext& context, int interval) override { headless(context).interval = interval; }

  void setSurfaceOpaque(GLContext& context, bool opaque) override { headless(context).opaque = opaque; }
};

HeadlessContext& contextOf(CGLContextObj ctx) {
  requireHeadlessBackend();
  LP_ASSERT(ctx != nullptr, "headless: no context given");
  return headless(*backendContext(ctx));
}

Pixels readFramebuffer(CGLContextObj ctx, bool presented) {
  HeadlessContext& c = contextOf(ctx);
  if (CGLGetCurrentContext() != ctx && CGLSetCurrentContext(ctx) != kCGLNoError) {
    return {};
  }
  if (c.back.framebuffer == 0) {
    return {};
  }
  Pixels pixels;
  pixels.width = c.width;
  pixels.height = c.height;
  pixels.rgba.resize(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * 4);

  GLint draw = 0;
  GLint read = 0;
  GLint alignment = 4;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  Framebuffer resolved;
  GLuint source = presented ? c.front.framebuffer : c.back.framebuffer;
  if (!presented && c.backSamples > 0) {
    // A multisampled buffer cannot be read directly: resolve a copy.
    resolved.create(c.width, c.height, 0, false);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, c.back.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved.framebuffer);
    glBlitFramebuffer(0, 0, c.width, c.height, 0, 0, c.width, c.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    source = resolved.framebuffer;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, c.width, c.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.rgba.data());
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  resolved.destroy();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
  return pixels;
}

}  // namespace

std::unique_ptr<GLService> makeHeadlessGLService() { return std::make_unique<HeadlessGLService>(); }

void setWindowPixelSize(const NativeWindow* window, int width, int height) {
  std::lock_guard lock(sizesMutex);
  if (width <= 0 || height <= 0) {
    windowSizes.erase(window);
  } else {
    windowSizes[window] = CGSize{static_cast<double>(width), static_cast<double>(height)};
  }
}

void setMaxSamples(int samples) { maxSamples = std::max(samples, 0); }

std::uint32_t Pixels::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) {
    return 0;
  }
  const std::size_t i =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
  return (std::uint32_t{rgba[i]} << 24) | (std::uint32_t{rgba[i + 1]} << 16) | (std::uint32_t{rgba[i + 2]} << 8) |
         std::uint32_t{rgba[i + 3]};
}

Pixels readDrawablePixels(CGLContextObj ctx) { return readFramebuffer(ctx, false); }

Pixels readPresentedPixels(CGLContextObj ctx) { return readFramebuffer(ctx, true); }

int presentCount(CGLContextObj ctx) { return contextOf(ctx).presents.load(); }

int swapInterval(CGLContextObj ctx) { return contextOf(ctx).interval.load(); }

bool surfaceOpaque(CGLContextObj ctx) { return contextOf(ctx).opaque.load(); }

bool presentedFrameOpaque(CGLContextObj ctx) { return contextOf(ctx).presentedOpaque.load(); }

}  // namespace lp::headless

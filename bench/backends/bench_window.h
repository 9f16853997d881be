// A window of the installed window system with a double-buffered GL
// context drawing into it, swapping without waiting for a refresh: what
// the backend benchmarks draw in.
#pragma once

#include <string>

#include "platform/appkit/windows/window_system.h"
#include "platform/graphics/cgl_context.h"

namespace lp::bench {

struct BenchWindow {
  CGLPixelFormatObj format = nullptr;
  CGLContextObj context = nullptr;
  lp::NativeWindow* window = nullptr;
};

// Nil when no such context can be made.
inline BenchWindow* makeBenchWindow(NSRect frame, const std::string& title) {
  auto* w = new BenchWindow;
  const CGLPixelFormatAttribute attributes[] = {kCGLPFADoubleBuffer, kCGLPFADepthSize, 24,
                                                static_cast<CGLPixelFormatAttribute>(0)};
  GLint count = 0;
  CGLChoosePixelFormat(attributes, &w->format, &count);
  if (w->format == nullptr || CGLCreateContext(w->format, nullptr, &w->context) != kCGLNoError) {
    delete w;
    return nullptr;
  }
  const GLint noWait = 0;
  CGLSetParameter(w->context, kCGLCPSwapInterval, &noWait);
  lp::NativeWindowSpec windowSpec;
  windowSpec.frame = frame;
  windowSpec.title = title;
  w->window = lp::windowSystem().createWindow(windowSpec);
  lp::windowSystem().orderFront(w->window);
  return w;
}

}  // namespace lp::bench

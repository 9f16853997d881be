// What the backend benchmarks share: a window of the installed window
// system with a double-buffered GL context drawing into it, swapping
// without waiting for a refresh, and their main.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "platform/appkit/windows/window_system.h"
#include "platform/backends/backend.h"
#include "platform/backends/sdl/sdl_backend.h"
#include "platform/graphics/cgl_context.h"
#include "tests/integration/sdl/x_session.h"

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

// A backend benchmark's whole main: its benchmarks on the SDL backend under
// a private X server with one screen of `screen` ("WxHxD"), or one line and
// success when no X server can be started.
inline int runOnTheSdlBackend(const char* name, const char* screen, int argc, char** argv) {
  // Static, and made before the backend: it stops the server only after
  // everything that still talks to it at exit has gone.
  static lp::test::XSession session({screen});
  if (!session.ok()) {
    std::fprintf(stderr, "%s: skipped, %s\n", name, session.error().c_str());
    return 0;
  }
  lp::installBackend(lp::sdl::makeBackend());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace lp::bench

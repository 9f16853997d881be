// One frame of the platform layer on the SDL backend (clear through the
// context handle, CGLFlushDrawable, one turn of the window system's event
// dispatch) against a bare SDL2 loop doing the same clear, swap and event
// polling, side by side in one run under a private Xvfb. The goal is the
// platform frame within 10% of the bare one; compare the two rows'
// times, not their absolute values.
#include "bench/backends/bench_window.h"
#include "platform/appkit/windows/window_system.h"
#include "platform/backends/sdl/sdl_bare_swap_loop.h"
#include "platform/backends/backend.h"
#include "platform/backends/sdl/sdl_backend.h"
#include "platform/graphics/cgl_context.h"
#include "platform/graphics/gl_calls.h"
#include "tests/integration/sdl/x_session.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr unsigned kColorBufferBit = 0x4000;

using PlatformFrame = lp::bench::BenchWindow;

PlatformFrame* platformFrame() {
  static PlatformFrame* frame = [] {
    PlatformFrame* f = lp::bench::makeBenchWindow(NSMakeRect(700, 100, kWidth, kHeight), "platform");
    if (f != nullptr) lp::cgl::setDrawable(f->context, f->window);
    return f;
  }();
  return frame;
}

void BM_PlatformFlushAndPump(benchmark::State& state) {
  PlatformFrame* f = platformFrame();
  if (f == nullptr) {
    state.SkipWithError("no platform context");
    return;
  }
  CGLSetCurrentContext(f->context);
  float red = 0;
  for (auto _ : state) {
    red = red > 1 ? 0 : red + 0.01f;
    lp::gl::clearColor(f->context, red, 0, 0, 1);
    lp::gl::clear(f->context, kColorBufferBit);
    CGLFlushDrawable(f->context);
    lp::windowSystem().dispatchEvents();
  }
  CGLSetCurrentContext(nullptr);
}

void BM_BareSdlSwapAndPump(benchmark::State& state) {
  static std::unique_ptr<lp::sdl::BareSwapLoop> loop = lp::sdl::BareSwapLoop::create(kWidth, kHeight);
  if (loop == nullptr) {
    state.SkipWithError("SDL could not make the bare window");
    return;
  }
  loop->makeCurrent();
  float red = 0;
  for (auto _ : state) {
    red = red > 1 ? 0 : red + 0.01f;
    loop->frame(red);
  }
}

// Alternating the two gives both the same machine load.
BENCHMARK(BM_BareSdlSwapAndPump)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_PlatformFlushAndPump)->Unit(benchmark::kMicrosecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return lp::bench::runOnTheSdlBackend("sdl_swap_bench", "1400x700x24", argc, argv); }

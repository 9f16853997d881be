// What a frame costs the SDL backend beyond the bare swap, under a private
// Xvfb on Mesa's software renderer:
//
//   BM_SwapOpaqueSurface        clear and flush of an opaque surface: no
//                               background pass, the floor
//   BM_SwapComposingBackground  the same on a surface that is not opaque,
//                               in a window with an opaque background, the
//                               frame not marked opaque: the swap composites
//                               the background under the frame
//   BM_SwapOpaqueFrame          the same surface and window with the frame
//                               marked opaque (lp::cgl::setFrameOpaque), as
//                               the renderer marks one it knows to be: the
//                               pass is skipped
//   BM_PassOneBlend             the background pass alone after a draw of
//                               another program, into a 16 x 16
//                               framebuffer (so that the pixels cost
//                               nothing), then glFinish, as one frame's
//                               swap has it: the calling thread's CPU
//   BM_PassPushingEveryAttribute the same with the pass drawn as a fixed-
//                               function quad inside glPushAttrib(
//                               GL_ALL_ATTRIB_BITS) and the three matrix
//                               stacks, as the backend drew it before
//   BM_MainThreadTurn           one turn of the main run loop as a frame
//                               causes it: the window system's event
//                               dispatch and one queued perform (the frame's
//                               applyUpdates request, here to a target that
//                               does nothing); counter
//                               heap_allocations_per_turn is the operator
//                               new calls the turn makes on the main thread
//
// Times are process CPU per frame (Mesa's rasteriser runs on threads of its
// own) with the swap interval 0; compare the rows of one run.
#include "bench/backends/bench_window.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/windows/window_system.h"
#include "platform/backends/backend.h"
#include "platform/backends/sdl/background_pass.h"
#include "platform/backends/sdl/sdl_backend.h"
#include "platform/foundation/ns_perform.h"
#include "platform/foundation/ns_run_loop.h"
#include "platform/foundation/ns_thread.h"
#include "platform/graphics/cgl_context.h"
#include "platform/graphics/gl_calls.h"
#include "platform/runtime/runtime.h"
#include "tests/heap_count.h"
#include "tests/integration/sdl/x_session.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr unsigned kColorBufferBit = 0x4000;

class TurnProbe : public NSObject {
  LP_OBJC_CLASS(TurnProbe)
 public:
  void tick(NSObject*) { ++ticks; }
  long ticks = 0;
};

}  // namespace

LP_DEFINE_CLASS(TurnProbe, NSObject,
                [](Class cls) { lp::rt::addInstanceMethod(cls, "tick:", lp::rt::impOf<&TurnProbe::tick>(), "v@:@"); })

namespace {

using Surface = lp::bench::BenchWindow;

Surface* surface() {
  static Surface* made = [] {
    Surface* s = lp::bench::makeBenchWindow(NSMakeRect(0, 0, kWidth, kHeight), "frame costs");
    if (s == nullptr) return s;
    // The window's own opaque background, as a conforming composition's
    // window keeps it.
    lp::windowSystem().setBackgroundColor(s->window, lp::WindowColor{0.93, 0.93, 0.93, 1});
    lp::cgl::setDrawable(s->context, s->window);
    return s;
  }();
  return made;
}

enum class Case { OpaqueSurface, ComposingBackground, OpaqueFrame };

void swapFrames(benchmark::State& state, Case which) {
  Surface* s = surface();
  if (s == nullptr) {
    state.SkipWithError("no context");
    return;
  }
  CGLSetCurrentContext(s->context);
  const GLint opacity = which == Case::OpaqueSurface ? 1 : 0;
  CGLSetParameter(s->context, kCGLCPSurfaceOpacity, &opacity);
  float red = 0;
  for (auto _ : state) {
    red = red > 1 ? 0 : red + 0.01f;
    lp::gl::clearColor(s->context, red, 0, 0, 1);
    lp::gl::clear(s->context, kColorBufferBit);
    if (which == Case::OpaqueFrame) lp::cgl::setFrameOpaque(s->context, true);
    CGLFlushDrawable(s->context);
  }
  CGLSetCurrentContext(nullptr);
}

void BM_SwapOpaqueSurface(benchmark::State& state) { swapFrames(state, Case::OpaqueSurface); }
void BM_SwapComposingBackground(benchmark::State& state) { swapFrames(state, Case::ComposingBackground); }
void BM_SwapOpaqueFrame(benchmark::State& state) { swapFrames(state, Case::OpaqueFrame); }

// The pass as the backend drew it before, for comparison.
void passPushingEveryAttribute(GLuint target, float r, float g, float b, float a, int width, int height) {
  GLint program = 0;
  GLint framebuffer = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glUseProgram(0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
  glViewport(0, 0, width, height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glDisable(GL_ALPHA_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFuncSeparate(GL_ONE_MINUS_DST_ALPHA, GL_ONE, GL_ONE_MINUS_DST_ALPHA, GL_ONE);
  glColor4f(r, g, b, a);
  glBegin(GL_TRIANGLE_STRIP);
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glVertex2f(-1, 1);
  glVertex2f(1, 1);
  glEnd();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glPopAttrib();
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
  glUseProgram(static_cast<GLuint>(program));
}

constexpr int kSmall = 16;

void passAlone(benchmark::State& state, bool pushing) {
  Surface* s = surface();
  if (s == nullptr) {
    state.SkipWithError("no context");
    return;
  }
  CGLSetCurrentContext(s->context);
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSmall, kSmall, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  // The frame's own drawing: another program's draw, before and after.
  static lp::sdl::BackgroundPass frameDraw;
  static lp::sdl::BackgroundPass pass;
  for (auto _ : state) {
    frameDraw.draw(framebuffer, 0.2f, 0.1f, 0.0f, 0.5f, kSmall, kSmall);
    if (pushing) {
      passPushingEveryAttribute(framebuffer, 0.93f, 0.93f, 0.93f, 1, kSmall, kSmall);
    } else {
      pass.draw(framebuffer, 0.93f, 0.93f, 0.93f, 1, kSmall, kSmall);
    }
    // One pass a frame, as at the swap.
    glFinish();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  CGLSetCurrentContext(nullptr);
}

void BM_PassOneBlend(benchmark::State& state) { passAlone(state, false); }
void BM_PassPushingEveryAttribute(benchmark::State& state) { passAlone(state, true); }

void BM_MainThreadTurn(benchmark::State& state) {
  NSApplication::sharedApplication();
  if (surface() == nullptr) {
    state.SkipWithError("no window");
    return;
  }
  auto probe = makeRef<TurnProbe>();
  const SEL tick = LP_SEL("tick:");
  NSRunLoop* loop = NSRunLoop::mainRunLoop();
  // Warm: queues and caches reach their steady sizes.
  for (int i = 0; i < 64; ++i) {
    lp::performSelectorOnThread(probe.get(), tick, NSThread::mainThread(), nullptr, NO);
    loop->runOnce(0);
  }
  const std::uint64_t before = lp::test::heapAllocationsCounted();
  for (auto _ : state) {
    lp::performSelectorOnThread(probe.get(), tick, NSThread::mainThread(), nullptr, NO);
    lp::test::countHeapAllocationsHere(true);
    loop->runOnce(0);
    lp::test::countHeapAllocationsHere(false);
  }
  state.counters["heap_allocations_per_turn"] = benchmark::Counter(
      static_cast<double>(lp::test::heapAllocationsCounted() - before) / static_cast<double>(state.iterations()));
}

// Alternating the cases gives them the same machine load.
BENCHMARK(BM_SwapOpaqueSurface)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->Repetitions(3);
BENCHMARK(BM_SwapComposingBackground)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->Repetitions(3);
BENCHMARK(BM_SwapOpaqueFrame)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->Repetitions(3);
BENCHMARK(BM_PassOneBlend)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_PassPushingEveryAttribute)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_MainThreadTurn)->Unit(benchmark::kMicrosecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  return lp::bench::runOnTheSdlBackend("sdl_frame_costs_bench", "1400x800x24", argc, argv);
}

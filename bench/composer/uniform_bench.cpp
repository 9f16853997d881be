// What a frame costs in uniform calls when nothing but the time changes:
// an ISF shader with N float inputs and a Shadertoy shader that reads
// every one of its frame uniforms, each rendered into a 1 x 1 target so
// that the pixel work is nil. "uniforms_per_frame" counts the calls the
// renderer sent to GL; the goal is that it does not grow with inputs that
// stay as they are.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/backends/backend.h"
#include "platform/backends/headless/egl_offscreen_context.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/composer/shaders/gl_api.h"
#include "platform/composer/shaders/isf_document.h"
#include "platform/composer/shaders/isf_renderer.h"
#include "platform/composer/shaders/render_target.h"
#include "platform/composer/shaders/shadertoy_renderer.h"

namespace {

using namespace lp::shaders;

// An offscreen context with a 1 x 1 RGBA8 output bound.
struct TinyOutput {
  TinyOutput() {
    if (*lp::backendName() == '\0') lp::installBackend(lp::headless::makeBackend());
    auto made = lp::headless::EglOffscreenContext::create();
    if (!made) return;
    context = std::move(made);
    context->makeCurrent();
    target.ensure(1, 1, false);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
  }
  std::unique_ptr<lp::headless::EglOffscreenContext> context;
  RenderTarget target;
};

// Frames 1/60 s apart after a first one, counting the uniform calls.
template <class Renderer>
void renderFrames(benchmark::State& state, Renderer& renderer) {
  ShaderFrame frame;
  frame.width = frame.height = 1;
  renderer.render(frame);
  const std::uint64_t before = renderer.uniformsSent();
  for (auto _ : state) {
    frame.time += 1.0 / 60;
    renderer.render(frame);
  }
  glFinish();
  state.counters["uniforms_per_frame"] =
      static_cast<double>(renderer.uniformsSent() - before) / static_cast<double>(state.iterations());
}

std::string isfWithInputs(int count) {
  std::string inputs;
  std::string sum = "TIME";
  for (int i = 0; i < count; ++i) {
    inputs += std::string(i == 0 ? "" : ", ") + "{\"NAME\": \"v" + std::to_string(i) +
              "\", \"TYPE\": \"float\", \"DEFAULT\": 0.5}";
    sum += " + v" + std::to_string(i);
  }
  return "/*{\"ISFVSN\": \"2\", \"INPUTS\": [" + inputs + "]}*/\nvoid main() { gl_FragColor = vec4(fract(" + sum +
         "), 0.0, 0.0, 1.0); }\n";
}

// Argument: the shader's float inputs, none of which changes.
void BM_IsfFrameWithUnchangedInputs(benchmark::State& state) {
  TinyOutput output;
  if (!output.context) return state.SkipWithError("no offscreen GL context");
  auto document = parseIsfDocument(isfWithInputs(static_cast<int>(state.range(0))));
  if (!document) return state.SkipWithError(document.error().c_str());
  auto renderer = IsfRenderer::create(std::move(*document));
  if (!renderer) return state.SkipWithError(renderer.error().c_str());
  renderFrames(state, **renderer);
}
BENCHMARK(BM_IsfFrameWithUnchangedInputs)->Arg(4)->Arg(32);

void BM_ShadertoyFrameReadingEveryUniform(benchmark::State& state) {
  TinyOutput output;
  if (!output.context) return state.SkipWithError("no offscreen GL context");
  auto renderer = ShadertoyRenderer::create(
      "void mainImage(out vec4 c, in vec2 p) { c = vec4(iResolution.x + iTime + iTimeDelta + iFrameRate + "
      "float(iFrame) + iChannelTime[0] + iChannelResolution[0].x + iMouse.x + iDate.x + iSampleRate); }");
  if (!renderer) return state.SkipWithError(renderer.error().c_str());
  renderFrames(state, **renderer);
}
BENCHMARK(BM_ShadertoyFrameReadingEveryUniform);

}  // namespace

BENCHMARK_MAIN();

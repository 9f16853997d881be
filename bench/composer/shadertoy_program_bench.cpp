// A four-buffer Shadertoy program at 640 x 360 through the program
// renderer, beside a bare loop that draws the same passes with the same
// programs and one texture binding each; an Image pass reading a still
// 1920 x 1080 picture stored top row first, its upright copy kept while
// the picture's generation stays, beside the same with generation 0 (a
// copy every frame); and the FFT of 1024 samples that audio inputs rest
// on. The loops wait for the GPU (glFinish) every frame, so that each
// frame's time includes the drawing it asked for.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "platform/backends/backend.h"
#include "platform/backends/headless/egl_offscreen_context.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/composer/audio/audio_analyzer.h"
#include "platform/composer/audio/magnitude_spectrum.h"
#include "platform/composer/shaders/gl_api.h"
#include "platform/composer/shaders/gl_program.h"
#include "platform/composer/shaders/gl_texture.h"
#include "platform/composer/shaders/quad_geometry.h"
#include "platform/composer/shaders/render_target.h"
#include "platform/composer/shaders/shadertoy_renderer.h"
#include "platform/composer/shaders/shadertoy_source.h"

namespace {

using namespace lp::shaders;

constexpr int kWidth = 640;
constexpr int kHeight = 360;

// Buffer A reads itself; B, C and D each read the one before; the Image
// pass reads D.
ShadertoyProgram fourBuffers() {
  ShadertoyProgram program;
  for (int b = 0; b < 4; ++b) {
    ShadertoyPass pass;
    pass.type = ShadertoyPassType::Buffer;
    pass.buffer = b;
    pass.code = "void mainImage(out vec4 c, in vec2 p) { c = texture(iChannel0, p / iResolution.xy) * 0.99 + 0.01; }";
    pass.channels[0].type = ShadertoyChannelType::Buffer;
    pass.channels[0].buffer = b == 0 ? 0 : b - 1;
    program.passes.push_back(pass);
  }
  ShadertoyPass image;
  image.code = "void mainImage(out vec4 c, in vec2 p) { c = texture(iChannel0, p / iResolution.xy); }";
  image.channels[0].type = ShadertoyChannelType::Buffer;
  image.channels[0].buffer = 3;
  program.passes.push_back(image);
  return program;
}

// An offscreen context with an RGBA8 output of the program's size bound.
struct Output {
  Output() {
    if (*lp::backendName() == '\0') lp::installBackend(lp::headless::makeBackend());
    auto made = lp::headless::EglOffscreenContext::create();
    if (!made) return;
    context = std::move(made);
    context->makeCurrent();
    target.ensure(kWidth, kHeight, false);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
  }
  std::unique_ptr<lp::headless::EglOffscreenContext> context;
  RenderTarget target;
};

void BM_FourBufferProgram(benchmark::State& state) {
  Output output;
  if (!output.context) return state.SkipWithError("no offscreen GL context");
  auto renderer = ShadertoyRenderer::create(fourBuffers());
  if (!renderer) return state.SkipWithError(renderer.error().c_str());
  ShaderFrame frame;
  frame.width = kWidth;
  frame.height = kHeight;
  for (auto _ : state) {
    frame.time += 1.0 / 60;
    (*renderer)->render(frame);
    glFinish();
  }
}
BENCHMARK(BM_FourBufferProgram)->Unit(benchmark::kMicrosecond);

void BM_BareLoopSamePasses(benchmark::State& state) {
  Output output;
  if (!output.context) return state.SkipWithError("no offscreen GL context");
  const ShadertoyProgram program = fourBuffers();
  auto dialect = detectGlslDialect();
  if (!dialect) return state.SkipWithError(dialect.error().c_str());
  std::vector<GlProgram> programs;
  std::vector<GLint> resolution;
  for (std::size_t p = 0; p < program.passes.size(); ++p) {
    auto built = GlProgram::build(*generateShadertoyPassSources(program, p, *dialect), "bench");
    if (!built) return state.SkipWithError(built.error().c_str());
    resolution.push_back(built->uniform("iResolution"));
    programs.push_back(std::move(*built));
  }
  std::array<RenderTarget, 4> front;
  std::array<RenderTarget, 4> back;
  for (int b = 0; b < 4; ++b) {
    front[b].ensure(kWidth, kHeight, true);
    back[b].ensure(kWidth, kHeight, true);
  }
  QuadGeometry quad;
  quad.bind();
  for (auto _ : state) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      const ShadertoyPass& pass = program.passes[p];
      glUseProgram(programs[p].id());
      glUniform3f(resolution[p], kWidth, kHeight, 1.0f);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, front[static_cast<std::size_t>(pass.channels[0].buffer)].texture());
      const bool image = pass.type == ShadertoyPassType::Image;
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, image ? output.target.framebuffer()
                                                   : back[static_cast<std::size_t>(pass.buffer)].framebuffer());
      glViewport(0, 0, kWidth, kHeight);
      quad.draw();
      if (!image) std::swap(front[static_cast<std::size_t>(pass.buffer)], back[static_cast<std::size_t>(pass.buffer)]);
    }
    glFinish();
  }
}
BENCHMARK(BM_BareLoopSamePasses)->Unit(benchmark::kMicrosecond);

// `counted`: the picture's reference carries its generation, as every
// picture the composer hands a shader does; otherwise generation 0, which
// the renderer copies every frame.
void BM_StillTopFirstChannel(benchmark::State& state, bool counted) {
  Output output;
  if (!output.context) return state.SkipWithError("no offscreen GL context");
  auto renderer = ShadertoyRenderer::create(
      "void mainImage(out vec4 c, in vec2 p) { c = texture(iChannel0, p / iResolution.xy); }");
  if (!renderer) return state.SkipWithError(renderer.error().c_str());
  constexpr int kPictureWidth = 1920;
  constexpr int kPictureHeight = 1080;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kPictureWidth) * kPictureHeight * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  GlTexture picture;
  picture.upload(kPictureWidth, kPictureHeight, pixels.data());
  (*renderer)->setChannel(
      0, ImageRef{picture.id(), kPictureWidth, kPictureHeight, true, counted ? picture.generation() : 0});
  ShaderFrame frame;
  frame.width = kWidth;
  frame.height = kHeight;
  const std::uint64_t before = (*renderer)->uprightCopies();
  for (auto _ : state) {
    frame.time += 1.0 / 60;
    (*renderer)->render(frame);
    glFinish();
  }
  state.counters["copies_per_frame"] = benchmark::Counter(static_cast<double>((*renderer)->uprightCopies() - before) /
                                                          static_cast<double>(state.iterations()));
}
BENCHMARK_CAPTURE(BM_StillTopFirstChannel, counted, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StillTopFirstChannel, uncounted, false)->Unit(benchmark::kMicrosecond);

void BM_Fft1024(benchmark::State& state) {
  lp::composer::Spectrum spectrum(lp::composer::AudioSnapshot::kWindow);
  std::vector<float> samples(lp::composer::AudioSnapshot::kWindow);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(0.2f * static_cast<float>(i));
  std::vector<float> magnitudes(samples.size() / 2);
  for (auto _ : state) {
    spectrum.compute(samples.data(), magnitudes.data());
    benchmark::DoNotOptimize(magnitudes.data());
  }
}
BENCHMARK(BM_Fft1024);

}  // namespace

BENCHMARK_MAIN();

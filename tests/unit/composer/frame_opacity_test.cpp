// Whether a rendered frame is marked opaque for its swap: what the shader
// text shows of its alpha, how each drawing patch and blending leaves the
// mark, and that only a frame drawn over the whole drawable sets it.
#include <gtest/gtest.h>

#include <string>

#include "platform/backends/headless/headless_gl_service.h"
#include "platform/composer/shaders/gl_api.h"
#include "platform/composer/shaders/glsl_text.h"
#include "platform/graphics/gl_calls.h"
#include "platform/graphics/gl_service.h"
#include "tests/unit/composer/composition_test_support.h"
#include "tests/unit/composer/renderer_test_support.h"

using namespace lp::composer::testing;

namespace {

TEST(FragmentAlpha, OnlyAnAlphaThatTheTextFixesAtOneCounts) {
  const struct {
    const char* name;
    const char* source;
    bool opaque;
  } cases[] = {
      {"rgb and 1.0", "void main() { vec3 c = vec3(0.5); gl_FragColor = vec4(c, 1.0); }", true},
      {"four components", "void main() {\n  gl_FragColor = vec4(0.1, 0.2, 0.3, 1);\n}", true},
      {"one scalar", "void main() { gl_FragColor = vec4(1.); }", true},
      {"a helper that also writes alpha 1",
       "void paint(float x) { gl_FragColor = vec4(x, x, x, 1.0); }\n"
       "void main() { paint(0.5); gl_FragColor = vec4(vec3(0.0), 1.00); }",
       true},
      {"a translucent write in a comment",
       "/* gl_FragColor = vec4(1.0, 0.5); */ void main() { gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0); // 0.5\n}", true},
      {"a computed alpha", "uniform float a; void main() { gl_FragColor = vec4(vec3(1.0), a); }", false},
      {"alpha 0.5", "void main() { gl_FragColor = vec4(vec3(1.0), 0.5); }", false},
      {"alpha 10", "void main() { gl_FragColor = vec4(vec3(1.0), 10.0); }", false},
      {"a whole vec4 passed on", "uniform vec4 c; void main() { gl_FragColor = vec4(c); }", false},
      {"a later swizzled write", "void main() { gl_FragColor = vec4(1.0); gl_FragColor.a *= 0.5; }", false},
      {"only under an if", "uniform float x; void main() { if (x > 0.5) gl_FragColor = vec4(1.0); }", false},
      {"under an if and after it",
       "uniform float x; void main() { if (x > 0.5) { gl_FragColor = vec4(1.0); } gl_FragColor = vec4(0., 0., 0., 1.); "
       "}",
       true},
      {"an early return", "uniform float x; void main() { if (x > 0.5) return; gl_FragColor = vec4(1.0); }", false},
      {"a discard", "uniform float x; void main() { gl_FragColor = vec4(1.0); if (x > 0.5) discard; }", false},
      {"through a macro", "#define OUT gl_FragColor\nvoid main() { OUT = vec4(1.0); }", false},
      {"under #ifdef", "void main() {\n#ifdef GL_ES\n  gl_FragColor = vec4(1.0);\n#endif\n}", false},
      {"an out parameter", "void f(out vec4 c) { c = vec4(0.0); }\nvoid main() { f(gl_FragColor); }", false},
      {"no write", "void main() { }", false},
      {"no main", "void paint() { gl_FragColor = vec4(1.0); }", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lp::shaders::writesOnlyOpaqueAlpha(c.source, "gl_FragColor"), c.opaque) << c.name;
  }
}

class FrameOpacity : public RendererTest {
 protected:
  // Renders one frame of a composition of `nodes` into the drawable and
  // answers the mark it left for the swap.
  bool markAfterFrame(Ref<NSObject> nodes) {
    auto file = compositionFile(dict({{"nodes", nodes}}));
    Ref<QCComposition> composition = QCComposition::compositionWithData(xmlData(file.get()));
    EXPECT_TRUE(composition);
    if (!composition) return false;
    Ref<QCRenderer> renderer = rendererFor(composition);
    lp::cgl::setFrameOpaque(context_, false);
    EXPECT_TRUE(renderer->renderAtTime(0.0, nullptr));
    return lp::cgl::frameOpaque(context_);
  }
};

Ref<NSObject> clear(double alpha) {
  return dict({{"class", str("Clear")}, {"values", dict({{"color", array({num(0), num(0), num(1), num(alpha)})}})}});
}

Ref<NSObject> isf(const char* body, const char* blending = "replace") {
  return dict({{"class", str("ISF")},
               {"blending", str(blending)},
               {"source", str(std::string("/*{\"ISFVSN\": \"2\"}*/\n") + body)}});
}

Ref<NSObject> shadertoy(const char* body, bool opaque = true) {
  return dict({{"class", str("Shadertoy")}, {"source", str(body)}, {"opaque", num(opaque ? 1 : 0)}});
}

constexpr const char* kHalfAlpha = "void main() { gl_FragColor = vec4(isf_FragNormCoord, 0.0, 0.5); }";
constexpr const char* kFullAlpha = "void main() { gl_FragColor = vec4(isf_FragNormCoord, 0.0, 1.0); }";
constexpr const char* kMainImage = "void mainImage(out vec4 c, in vec2 p) { c = vec4(p / iResolution.xy, 0.0, 0.5); }";

TEST_F(FrameOpacity, EachDrawingPatchAndItsBlendingLeaveTheMarkAsItsPixelsAre) {
  const struct {
    const char* name;
    Ref<NSObject> nodes;
    bool opaque;
  } cases[] = {
      {"nothing drawn", array({}), false},
      {"an opaque Clear", array({clear(1)}), true},
      {"a translucent Clear", array({clear(0.5)}), false},
      {"ISF writing alpha 1", array({isf(kFullAlpha)}), true},
      {"ISF writing alpha 0.5", array({isf(kHalfAlpha)}), false},
      {"ISF at 0.5 replacing an opaque Clear", array({clear(1), isf(kHalfAlpha)}), false},
      {"ISF at 0.5 over an opaque Clear", array({clear(1), isf(kHalfAlpha, "over")}), true},
      {"ISF at 0.5 added to an opaque Clear", array({clear(1), isf(kHalfAlpha, "add")}), true},
      {"ISF at 1 over a translucent Clear", array({clear(0.5), isf(kFullAlpha, "over")}), true},
      {"a translucent Clear after an opaque ISF", array({isf(kFullAlpha), clear(0)}), false},
      {"Shadertoy with its alpha forced", array({shadertoy(kMainImage)}), true},
      {"Shadertoy keeping its alpha", array({shadertoy(kMainImage, false)}), false},
      {"Shadertoy that may discard",
       array({shadertoy("void mainImage(out vec4 c, in vec2 p) { if (p.x < 4.0) discard; c = vec4(1.0); }")}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(markAfterFrame(c.nodes), c.opaque) << c.name;
  }
}

TEST_F(FrameOpacity, TheMarkReachesTheSwapOnlyForAFrameCoveringTheDrawable) {
  auto file = compositionFile(dict({{"nodes", array({clear(1)})}}));
  Ref<QCComposition> composition = QCComposition::compositionWithData(xmlData(file.get()));
  ASSERT_TRUE(composition);
  Ref<QCRenderer> renderer = rendererFor(composition);

  // The whole drawable: marked, handed to the swap, and cleared by it.
  ASSERT_TRUE(renderer->renderAtTime(0.0, nullptr));
  EXPECT_TRUE(lp::cgl::frameOpaque(context_));
  ASSERT_EQ(CGLFlushDrawable(context_), kCGLNoError);
  EXPECT_TRUE(lp::headless::presentedFrameOpaque(context_));
  EXPECT_FALSE(lp::cgl::frameOpaque(context_));
  ASSERT_EQ(CGLFlushDrawable(context_), kCGLNoError);
  EXPECT_FALSE(lp::headless::presentedFrameOpaque(context_)) << "an unmarked frame";

  // Drawn over only part of the drawable: the rest is not known.
  ASSERT_EQ(CGLSetCurrentContext(context_), kCGLNoError);
  glViewport(0, 0, kWidth / 2, kHeight);
  lp::cgl::setFrameOpaque(context_, true);
  ASSERT_TRUE(renderer->renderAtTime(0.1, nullptr));
  EXPECT_FALSE(lp::cgl::frameOpaque(context_));
  glViewport(0, 0, kWidth, kHeight);

  // Into a framebuffer of its own: the drawable's mark stays as it was.
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  ASSERT_TRUE(renderer->renderAtTime(0.2, nullptr));
  EXPECT_FALSE(lp::cgl::frameOpaque(context_));
  glBindFramebuffer(GL_FRAMEBUFFER, lp::glService().defaultFramebuffer(*lp::backendContext(context_)));
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);

  // Pixels blended over an opaque frame afterwards take the mark away.
  ASSERT_TRUE(renderer->renderAtTime(0.3, nullptr));
  ASSERT_TRUE(lp::cgl::frameOpaque(context_));
  const std::uint8_t halfCovered[4] = {255, 255, 255, 128};
  lp::gl::drawPixelsOver(context_, 0, 0, 1, 1, halfCovered);
  EXPECT_FALSE(lp::cgl::frameOpaque(context_));
}

}  // namespace

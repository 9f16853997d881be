// A renderer showing one tile of a larger canvas draws what the whole
// canvas's render holds there, pixel for pixel, for ISF and Shadertoy
// sources that use their frame's size and fragment coordinates.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/backends/headless/headless_gl_service.h"
#include "platform/composer/shaders/gl_api.h"
#include "platform/runtime/autorelease_pool.h"
#include "tests/unit/composer/composition_test_support.h"
#include "tests/unit/composer/renderer_test_support.h"

namespace lp::composer::testing {
namespace {

constexpr int kCanvasWidth = 640, kCanvasHeight = 240, kTileWidth = 320;

// The drawable's pixels, rows from the bottom.
std::vector<std::uint32_t> drawn(CGLContextObj context, int width, int height) {
  const lp::headless::Pixels pixels = lp::headless::readDrawablePixels(context);
  std::vector<std::uint32_t> out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) out.push_back(pixels.at(x, y));
  }
  return out;
}

class CanvasTile : public RendererTest {
 protected:
  // The context's drawable at width x height.
  void drawableOf(int width, int height) {
    auto* window = reinterpret_cast<lp::NativeWindow*>(&surface_);
    lp::headless::setWindowPixelSize(window, width, height);
    ASSERT_EQ(lp::cgl::setDrawable(context_, window), kCGLNoError);
    // As the player's view does when its size changes.
    CGLSetCurrentContext(context_);
    glViewport(0, 0, width, height);
  }
  void TearDown() override {
    RendererTest::TearDown();
    lp::headless::setWindowPixelSize(reinterpret_cast<lp::NativeWindow*>(&surface_), 0, 0);
  }
  struct {
    int unused = 0;
  } surface_;
};

TEST_F(CanvasTile, TwoTilesOfACanvasAreTheTwoHalvesOfItsWholeRender) {
  if (!context_) return;
  lp::AutoreleaseScope pool;
  const char* isf =
      "/*{\"ISFVSN\": \"2\"}*/\n"
      "void main() {\n"
      "  gl_FragColor = vec4(isf_FragNormCoord.x, gl_FragCoord.x / RENDERSIZE.x,\n"
      "                      fract(gl_FragCoord.y / 7.0) + RENDERSIZE.y / 1000.0, 1.0);\n"
      "}\n";
  const char* shadertoy =
      "void mainImage(out vec4 color, in vec2 at) {\n"
      "  vec2 uv = at / iResolution.xy;\n"
      "  color = vec4(uv, fract(at.x / 13.0), 1.0);\n"
      "}\n";
  const struct {
    const char* name;
    Ref<NSObject> node;
  } cases[] = {
      {"ISF", dict({{"class", str("ISF")}, {"identifier", str("shader")}, {"source", str(isf)}})},
      {"Shadertoy", dict({{"class", str("Shadertoy")}, {"source", str(shadertoy)}})},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Ref<QCComposition> composition =
        QCComposition::compositionWithData(xmlData(compositionFile(dict({{"nodes", array({k.node})}}))));
    ASSERT_TRUE(composition);

    drawableOf(kCanvasWidth, kCanvasHeight);
    Ref<QCRenderer> whole = rendererFor(composition);
    ASSERT_TRUE(whole && whole->renderAtTime(0.5, nullptr));
    const std::vector<std::uint32_t> all = drawn(context_, kCanvasWidth, kCanvasHeight);
    whole = nullptr;

    for (int tile = 0; tile < 2; ++tile) {
      SCOPED_TRACE(tile);
      drawableOf(kTileWidth, kCanvasHeight);
      Ref<QCRenderer> part = rendererFor(composition);
      ASSERT_TRUE(part);
      part->setCanvas(CGSize{kCanvasWidth, kCanvasHeight}, CGPoint{double(tile * kTileWidth), 0});
      ASSERT_TRUE(part->renderAtTime(0.5, nullptr));
      const std::vector<std::uint32_t> got = drawn(context_, kTileWidth, kCanvasHeight);
      int differing = 0;
      for (int y = 0; y < kCanvasHeight; ++y) {
        for (int x = 0; x < kTileWidth; ++x) {
          differing += got[y * kTileWidth + x] != all[y * kCanvasWidth + tile * kTileWidth + x];
        }
      }
      EXPECT_EQ(differing, 0);
      // Not a uniform picture: the halves differ from each other.
      EXPECT_NE(got[0], all[(kCanvasHeight / 2) * kCanvasWidth + (1 - tile) * kTileWidth + 5]);
    }
  }
}

}  // namespace
}  // namespace lp::composer::testing

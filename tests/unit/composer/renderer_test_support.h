// A renderer test's GL set-up on the headless backend: a context with a
// 32 x 32 offscreen drawable, and the drawn pixels read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/composer/qc_renderer.h"
#include "platform/graphics/cgl_context.h"

namespace lp::composer::testing {

struct Color8 {
  int r, g, b, a;
};

class RendererTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 32;
  static constexpr int kHeight = 32;

  void SetUp() override;
  void TearDown() override;

  // A renderer for a fixture file, or for a composition.
  Ref<QCRenderer> rendererForFixture(const std::string& name);
  Ref<QCRenderer> rendererFor(QCComposition* composition);
  // What the drawable holds at (x, y), y from the bottom.
  Color8 pixel(int x, int y) const;

  CGLContextObj context_ = nullptr;

 private:
  struct FakeWindow {
    int unused = 0;
  } window_;
};

// Within `tolerance` of the expected channels (Mesa's software renderer
// rounds a little differently from the exact arithmetic).
::testing::AssertionResult near(const Color8& actual, const Color8& expected, int tolerance = 3);

}  // namespace lp::composer::testing

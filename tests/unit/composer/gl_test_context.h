// A test fixture with an offscreen GL context current and an RGBA8 output
// framebuffer to render into and read back. Tests skip, with the reason,
// where EGL cannot make a context.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/backends/headless/egl_offscreen_context.h"

namespace lp::shaders::testing {

using Rgba = std::array<int, 4>;
using RgbaF = std::array<float, 4>;

class GlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes (or remakes) the output framebuffer at this size, cleared to
  // transparent black, and binds it for drawing and reading.
  void bindOutput(int width, int height);
  // The output pixel at (x, y), y counted from the bottom row.
  Rgba pixel(int x, int y) const;
  // A texel of any RGBA texture, as floats (for float buffers).
  static RgbaF texel(unsigned int texture, int width, int height, int x, int y);
  // An RGBA8 texture from rows given bottom first; owned by the fixture.
  unsigned int makeTexture(int width, int height, const std::vector<std::uint8_t>& rgba);

  std::unique_ptr<lp::headless::EglOffscreenContext> context_;

 private:
  unsigned int framebuffer_ = 0;
  unsigned int colour_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::vector<unsigned int> textures_;
};

// Asserts each channel of `actual` is within `tolerance` of `expected`.
::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance);

}  // namespace lp::shaders::testing

// Shadertoy-style shaders: the iMouse rules on their own, then the
// uniforms as a rendered shader sees them.
#include <gtest/gtest.h>

#include "platform/composer/shaders/gl_texture.h"
#include "platform/composer/shaders/shadertoy_mouse.h"
#include "platform/composer/shaders/shadertoy_renderer.h"
#include "tests/unit/composer/gl_test_context.h"

namespace lp::shaders {
namespace {

using testing::GlTest;
using testing::near;

TEST(ShadertoyMouseTest, FollowsDragsAndMarksTheClickFrame) {
  struct Step {
    MouseState pointer;
    Vec4 expected;
  };
  const Step steps[] = {
      {{4, 4, false}, {0, 0, 0, 0}},                                        // moving without a click changes nothing
      {{10, 20, true}, {10, 20, 10, 20}},                                   // the click frame: z and w positive
      {{12, 25, true}, {12, 25, 10, -20}},                                  // dragging: w turns negative
      {{30, 40, false}, {12, 25, -10, -20}},                                // released: xy stays at the last drag
      {{50, 60, false}, {12, 25, -10, -20}}, {{7, 8, true}, {7, 8, 7, 8}},  // a new click
  };
  ShadertoyMouse mouse;
  int frame = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("frame " + std::to_string(frame++));
    EXPECT_EQ(mouse.advance(step.pointer), step.expected);
    EXPECT_EQ(mouse.value(), step.expected);
  }
}

class ShadertoyRenderTest : public GlTest {};

// One uniform (or a few) per output column, scaled into 0..1; alpha is
// forced to 1, so only red, green and blue carry values.
constexpr const char* kProbe = R"(
uniform vec3 iResolution; // declared again, as some pasted shaders do
void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    int column = int(fragCoord.x);
    vec3 v = vec3(0.0);
    if (column == 0) v = iResolution / 255.0;
    else if (column == 1) v = vec3(iTime, iGlobalTime, iTimeDelta * 10.0) / 10.0;
    else if (column == 2) v = vec3(float(iFrame) / 10.0, iFrameRate / 100.0, iSampleRate / 100000.0);
    else if (column == 3) v = vec3(iDate.y / 12.0, iDate.z / 31.0, iDate.w / 86400.0);
    else if (column == 4) v = vec3(iChannelResolution[1].xy / 255.0, iChannelTime[1] / 10.0);
    else if (column == 5) v = texture(iChannel1, vec2(0.25)).rgb;
    else if (column == 6) v = vec3(iMouse.xy / 255.0, iMouse.z > 0.0 ? 1.0 : 0.0);
    else if (column == 7) v = vec3(abs(iMouse.zw) / 255.0, iMouse.w > 0.0 ? 1.0 : 0.0);
    fragColor = vec4(v, 0.0);
}
)";

ShaderFrame frameAt(double time) {
  ShaderFrame frame;
  frame.width = 16;
  frame.height = 8;
  frame.time = time;
  frame.date = Vec4{2024, 12, 31, 43200};  // December: the site's month 11
  return frame;
}

TEST_F(ShadertoyRenderTest, UniformsReachTheShader) {
  auto created = ShadertoyRenderer::create(kProbe);
  ASSERT_TRUE(created.ok()) << created.error();
  ShadertoyRenderer& renderer = **created;

  // Rows top first: the lower-left texel of the picture is the third one.
  const std::vector<std::uint8_t> rgba = {
      10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255,
  };
  ASSERT_TRUE(renderer.setChannel(1, ImageRef{makeTexture(2, 2, rgba), 2, 2, true}, 3.0));
  EXPECT_FALSE(renderer.setChannel(4, ImageRef{}));
  bindOutput(16, 8);

  renderer.setMouse({3, 3, false});
  ASSERT_TRUE(renderer.render(frameAt(1.0)));
  EXPECT_TRUE(near(pixel(0, 0), {16, 8, 1, 255}, 0));
  EXPECT_TRUE(near(pixel(1, 0), {26, 26, 0, 255}, 1));
  EXPECT_TRUE(near(pixel(2, 0), {0, 0, 112, 255}, 1));
  EXPECT_TRUE(near(pixel(3, 0), {234, 255, 128, 255}, 1));
  EXPECT_TRUE(near(pixel(4, 0), {2, 2, 77, 255}, 1));
  EXPECT_TRUE(near(pixel(5, 0), {70, 80, 90, 255}, 1));
  EXPECT_TRUE(near(pixel(6, 0), {0, 0, 0, 255}, 0));

  renderer.setMouse({5, 3, true});
  ASSERT_TRUE(renderer.render(frameAt(1.5)));
  EXPECT_TRUE(near(pixel(1, 0), {38, 38, 128, 255}, 1));
  EXPECT_TRUE(near(pixel(2, 0), {26, 5, 112, 255}, 1));
  EXPECT_TRUE(near(pixel(6, 0), {5, 3, 255, 255}, 0));
  EXPECT_TRUE(near(pixel(7, 0), {5, 3, 255, 255}, 0));

  renderer.setMouse({9, 4, true});
  ASSERT_TRUE(renderer.render(frameAt(2.0)));
  EXPECT_TRUE(near(pixel(6, 0), {9, 4, 255, 255}, 0));
  EXPECT_TRUE(near(pixel(7, 0), {5, 3, 0, 255}, 0));

  renderer.setMouse({12, 6, false});
  ASSERT_TRUE(renderer.render(frameAt(2.5)));
  EXPECT_TRUE(near(pixel(6, 0), {9, 4, 0, 255}, 0));
  EXPECT_TRUE(near(pixel(7, 0), {5, 3, 0, 255}, 0));
  EXPECT_EQ(renderer.mouse(), (Vec4{9, 4, -5, -3}));
  EXPECT_EQ(renderer.frameCount(), 4u);
}

TEST_F(ShadertoyRenderTest, EachPassSendsOnlyTheUniformsThatChanged) {
  // Two passes, each with its own program and record; iFrame and the date go unused.
  ShadertoyProgram program;
  ShadertoyPass buffer;
  buffer.type = ShadertoyPassType::Buffer;
  buffer.buffer = 0;
  buffer.code = "void mainImage(out vec4 c, in vec2 p) { c = vec4(fract(iTime), 0.0, 0.0, 1.0); }";
  ShadertoyPass image;
  image.code =
      "void mainImage(out vec4 c, in vec2 p) { c = vec4(texture(iChannel0, p / iResolution.xy).r, "
      "iMouse.x / 255.0, 0.0, 1.0); }";
  image.channels[0].type = ShadertoyChannelType::Buffer;
  image.channels[0].buffer = 0;
  program.passes = {buffer, image};
  auto created = ShadertoyRenderer::create(std::move(program));
  ASSERT_TRUE(created.ok()) << created.error();
  ShadertoyRenderer& renderer = **created;
  bindOutput(16, 8);

  ASSERT_TRUE(renderer.render(frameAt(0.25)));
  const std::uint64_t first = renderer.uniformsSent();
  EXPECT_GE(first, 3u);  // iTime in the buffer; iResolution and iMouse in the image
  ASSERT_TRUE(renderer.render(frameAt(0.25)));
  EXPECT_EQ(renderer.uniformsSent(), first);

  renderer.setMouse({51, 0, true});
  ASSERT_TRUE(renderer.render(frameAt(0.5)));
  EXPECT_EQ(renderer.uniformsSent() - first, 2u);  // the buffer's iTime, the image's iMouse
  EXPECT_TRUE(near(pixel(3, 3), {128, 51, 0, 255}, 1));
}

TEST_F(ShadertoyRenderTest, AStillPictureIsTurnedUprightOnceAndAgainWhenItsPixelsChange) {
  auto created =
      ShadertoyRenderer::create("void mainImage(out vec4 c, in vec2 p) { c = texture(iChannel0, vec2(0.25)); }");
  ASSERT_TRUE(created.ok()) << created.error();
  ShadertoyRenderer& renderer = **created;
  bindOutput(4, 4);
  // Rows top first, as image files and video pictures come: the lower-left
  // texel the shader reads is in the second row.
  const std::vector<std::uint8_t> first = {255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  const std::vector<std::uint8_t> second = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
  GlTexture picture;
  picture.upload(2, 2, first.data());
  const auto counted = [&picture] { return ImageRef{picture.id(), 2, 2, true, picture.generation()}; };

  ASSERT_TRUE(renderer.setChannel(0, counted()));
  ASSERT_TRUE(renderer.render(frameAt(0.0)));
  ASSERT_TRUE(renderer.render(frameAt(0.1)));
  EXPECT_EQ(renderer.uprightCopies(), 1u);
  EXPECT_TRUE(near(pixel(1, 1), {0, 255, 0, 255}, 1));

  // A new picture written into the same texture, as a video source does.
  const unsigned int texture = picture.id();
  picture.upload(2, 2, second.data());
  ASSERT_EQ(picture.id(), texture);
  ASSERT_TRUE(renderer.setChannel(0, counted()));
  ASSERT_TRUE(renderer.render(frameAt(0.2)));
  ASSERT_TRUE(renderer.render(frameAt(0.3)));
  EXPECT_EQ(renderer.uprightCopies(), 2u);
  EXPECT_TRUE(near(pixel(1, 1), {0, 0, 255, 255}, 1));

  // An owner that does not count its writes gets a copy every frame.
  ASSERT_TRUE(renderer.setChannel(0, ImageRef{texture, 2, 2, true}));
  ASSERT_TRUE(renderer.render(frameAt(0.4)));
  ASSERT_TRUE(renderer.render(frameAt(0.5)));
  EXPECT_EQ(renderer.uprightCopies(), 4u);
}

TEST_F(ShadertoyRenderTest, AlphaIsForcedUnlessAskedNotTo) {
  const char* source = "void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0, 0.0, 0.0, 0.25); }";
  for (const bool opaque : {true, false}) {
    SCOPED_TRACE(opaque ? "opaque" : "with alpha");
    ShadertoyRendererOptions options;
    options.opaque = opaque;
    options.dialect = GlslDialect{330, false};
    auto renderer = ShadertoyRenderer::create(source, options);
    ASSERT_TRUE(renderer.ok()) << renderer.error();
    bindOutput(4, 4);
    ASSERT_TRUE((*renderer)->render(frameAt(0.0)));
    EXPECT_TRUE(near(pixel(1, 1), {255, 0, 0, opaque ? 255 : 64}, 1));
  }
}

TEST_F(ShadertoyRenderTest, FailuresSayWhy) {
  auto noEntry = ShadertoyRenderer::create("float level() { return 1.0; }");
  ASSERT_FALSE(noEntry.ok());
  EXPECT_EQ(noEntry.error(), "Shadertoy: the Image pass has no mainImage function");

  auto broken = ShadertoyRenderer::create("void mainImage(out vec4 c, in vec2 p)\n{\n    c = vec4(p, 0.0);\n}\n");
  ASSERT_FALSE(broken.ok());
  const std::string& error = broken.error();
  EXPECT_EQ(error.substr(0, error.find('\n')), "Shadertoy: the fragment stage did not compile");
  EXPECT_NE(error.find("0:3("), std::string::npos) << "the log should name line 3: " << error;
}

}  // namespace
}  // namespace lp::shaders

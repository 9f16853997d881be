// Whole Shadertoy programs: reading the site's JSON and the folder form,
// then buffers, Common, Cube A, the keyboard and sources with a main of
// their own, rendered headless and read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/composer/shaders/shadertoy_program.h"
#include "platform/composer/shaders/shadertoy_renderer.h"
#include "tests/unit/composer/gl_test_context.h"

namespace lp::shaders {
namespace {

using testing::GlTest;
using testing::near;

// As the site's API returns it: numbered outputs, "ctype" and "src", a
// texture the export names but does not carry, and a sound pass.
constexpr const char* kApiExport = R"({"Shader": {
  "ver": "0.1", "info": {"id": "abc123", "name": "Three passes"},
  "renderpass": [
    {"name": "Image", "type": "image", "code": "void mainImage(out vec4 c, in vec2 p) { c = texture(iChannel0, p); }",
     "inputs": [
       {"id": 257, "src": "/media/previz/buffer00.png", "ctype": "buffer", "channel": 0,
        "sampler": {"filter": "nearest", "wrap": "clamp", "vflip": "true"}},
       {"id": 17, "src": "/media/a/noise.png", "ctype": "texture", "channel": 1,
        "sampler": {"filter": "mipmap", "wrap": "repeat", "vflip": "false"}}],
     "outputs": [{"id": 37, "channel": 0}]},
    {"name": "Buffer A", "type": "buffer", "code": "void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0); }",
     "inputs": [{"id": 258, "ctype": "buffer", "channel": 2}], "outputs": [{"id": 257, "channel": 0}]},
    {"name": "Buffer B", "type": "buffer", "code": "void mainImage(out vec4 c, in vec2 p) { c = vec4(0.5); }",
     "inputs": [{"id": 33, "ctype": "keyboard", "channel": 0}], "outputs": [{"id": 258, "channel": 0}]},
    {"name": "Sound", "type": "sound", "code": "vec2 mainSound(int s, float t) { return vec2(0); }",
     "inputs": [], "outputs": []}
  ]}})";

// As the site's pages carry it: string ids, "type" and "filepath", the
// passes in another order and the content without its "Shader" wrapper.
constexpr const char* kPageExport = R"({"info": {"name": "Paged"},
  "renderpass": [
    {"name": "Buffer A", "type": "buffer", "code": "void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0); }",
     "inputs": [{"id": "XsXGR8", "type": "buffer", "channel": 0}], "outputs": [{"id": "4dXGR8", "channel": 0}]},
    {"name": "Common", "type": "common", "code": "float shared() { return 0.25; }", "inputs": [], "outputs": []},
    {"name": "Buffer B", "type": "buffer", "code": "void mainImage(out vec4 c, in vec2 p) { c = vec4(0.5); }",
     "inputs": [], "outputs": [{"id": "XsXGR8", "channel": 0}]},
    {"name": "Image", "type": "image", "code": "void mainImage(out vec4 c, in vec2 p) { c = vec4(shared()); }",
     "inputs": [{"id": "4dXGR8", "type": "buffer", "channel": 3},
                {"id": "4sXGR8", "type": "music", "filepath": "/media/a/song.mp3", "channel": 1}],
     "outputs": []}
  ]})";

TEST(ShadertoyProgramTest, ReadsBothJsonFormsMatchingInputsById) {
  auto api = parseShadertoyJson(kApiExport);
  ASSERT_TRUE(api.ok()) << api.error();
  EXPECT_EQ(api->name, "Three passes");
  ASSERT_EQ(api->passes.size(), 3u);
  EXPECT_EQ(shadertoyPassName(api->passes[0]), "Buffer A");
  EXPECT_EQ(shadertoyPassName(api->passes[1]), "Buffer B");
  EXPECT_EQ(shadertoyPassName(api->passes[2]), "Image");
  const ShadertoyPass& image = api->passes[2];
  EXPECT_EQ(image.channels[0].type, ShadertoyChannelType::Buffer);
  EXPECT_EQ(image.channels[0].buffer, 0);
  EXPECT_EQ(image.channels[0].filter, TextureFilter::Nearest);
  EXPECT_EQ(image.channels[1].type, ShadertoyChannelType::Texture);
  EXPECT_EQ(image.channels[1].source, "/media/a/noise.png");
  EXPECT_EQ(image.channels[1].filter, TextureFilter::Mipmap);
  EXPECT_EQ(image.channels[1].wrap, TextureWrap::Repeat);
  EXPECT_FALSE(image.channels[1].vflip);
  EXPECT_EQ(api->passes[0].channels[2].type, ShadertoyChannelType::Buffer);
  EXPECT_EQ(api->passes[0].channels[2].buffer, 1);
  EXPECT_EQ(api->passes[1].channels[0].type, ShadertoyChannelType::Keyboard);
  ASSERT_EQ(api->notes.size(), 1u);
  EXPECT_EQ(api->notes[0], "Shadertoy: the Sound pass is not played");

  auto page = parseShadertoyJson(kPageExport);
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_EQ(page->passes.size(), 3u);
  EXPECT_NE(page->common.find("shared()"), std::string::npos);
  // Buffer A reads "XsXGR8", the output of Buffer B; Image reads Buffer A.
  EXPECT_EQ(page->passes[0].channels[0].buffer, 1);
  EXPECT_EQ(page->passes[2].channels[3].buffer, 0);
  EXPECT_EQ(page->passes[2].channels[1].type, ShadertoyChannelType::Audio);
  EXPECT_EQ(page->passes[2].channels[1].source, "/media/a/song.mp3");

  // The stored form reads back to the same program.
  auto again = parseShadertoyJson(shadertoyProgramJson(*page));
  ASSERT_TRUE(again.ok()) << again.error();
  ASSERT_EQ(again->passes.size(), 3u);
  EXPECT_EQ(again->common, page->common);
  for (std::size_t p = 0; p < 3; ++p) {
    EXPECT_EQ(again->passes[p].code, page->passes[p].code);
    for (std::size_t c = 0; c < 4; ++c) {
      EXPECT_EQ(again->passes[p].channels[c].type, page->passes[p].channels[c].type) << p << " " << c;
      EXPECT_EQ(again->passes[p].channels[c].buffer, page->passes[p].channels[c].buffer);
      EXPECT_EQ(again->passes[p].channels[c].source, page->passes[p].channels[c].source);
    }
  }
}

TEST(ShadertoyProgramTest, RefusesWhatIsNoProgram) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"{", "Shadertoy: JSON: "},
      {R"({"Shader": {"info": {}}})", "Shadertoy: the JSON has no \"renderpass\" list"},
      {R"({"renderpass": [{"type": "buffer", "name": "Buffer A", "code": ""}]})",
       "Shadertoy: the program has no Image pass"},
      {R"([{"renderpass": []}, {"renderpass": []}])", "Shadertoy: the JSON holds 2 shaders; give one"},
  };
  for (const Case& c : cases) {
    auto program = parseShadertoyJson(c.text);
    ASSERT_FALSE(program.ok()) << c.text;
    EXPECT_EQ(program.error().rfind(c.error, 0), 0u) << program.error();
  }
}

// Channel numbers and ids beyond any integer (or fractional) name nothing:
// the channel is left out, the rest of the program still plays.
TEST(ShadertoyProgramTest, NumbersNoIntegerHoldsNameNoChannel) {
  auto program =
      parseShadertoyJson(R"({"renderpass": [{"type": "image", "code": "void mainImage(out vec4 c, vec2 p) {}",
      "inputs": [{"channel": 2.5e107, "ctype": "buffer", "id": -1e300},
                 {"channel": 1, "ctype": "buffer", "id": 3e19}]}]})");
  ASSERT_TRUE(program.ok()) << program.error();
  ASSERT_EQ(program->passes.size(), 1u);
  EXPECT_EQ(program->passes[0].channels[1].type, ShadertoyChannelType::None);
  ASSERT_EQ(program->notes.size(), 1u);
  EXPECT_NE(program->notes[0].find("reads a buffer the program does not have"), std::string::npos) << program->notes[0];
}

TEST(ShadertoyProgramTest, ReadsAFolderOfPasses) {
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / ("shadertoy_folder_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  auto write = [&folder](const char* name, const char* text) { std::ofstream(folder / name) << text; };
  write("image.glsl", "void mainImage(out vec4 c, in vec2 p) { c = texture(iChannel0, p); }");
  write("bufferB.glsl", "void mainImage(out vec4 c, in vec2 p) { c = texture(iChannel0, p); }");
  write("common.glsl", "#define LEVEL 0.5\n");
  write("channels.json", R"({"image": {"iChannel0": "bufferB", "iChannel1": "keyboard",
        "iChannel2": {"file": "grain.png", "filter": "nearest", "wrap": "repeat"}, "iChannel3": 7},
        "bufferB": {"iChannel0": "bufferB"}})");
  auto program = readShadertoyFolder(folder.string());
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(program.ok()) << program.error();
  ASSERT_EQ(program->passes.size(), 2u);
  EXPECT_EQ(program->common, "#define LEVEL 0.5\n");
  const ShadertoyPass& image = program->passes[1];
  EXPECT_EQ(image.channels[0].type, ShadertoyChannelType::Buffer);
  EXPECT_EQ(image.channels[0].buffer, 1);
  EXPECT_EQ(image.channels[1].type, ShadertoyChannelType::Keyboard);
  EXPECT_EQ(image.channels[2].type, ShadertoyChannelType::Texture);
  EXPECT_EQ(image.channels[2].source, "grain.png");
  EXPECT_EQ(image.channels[2].filter, TextureFilter::Nearest);
  EXPECT_EQ(image.channels[2].wrap, TextureWrap::Repeat);
  EXPECT_EQ(image.channels[3].type, ShadertoyChannelType::None);
  ASSERT_EQ(program->notes.size(), 1u);
  EXPECT_NE(program->notes[0].find("Image iChannel3"), std::string::npos) << program->notes[0];
  EXPECT_EQ(program->passes[0].channels[0].buffer, 1);

  EXPECT_FALSE(readShadertoyFolder((folder / "missing").string()).ok());
}

class ShadertoyProgramRenderTest : public GlTest {
 protected:
  static ShadertoyPass pass(ShadertoyPassType type, const char* code, int buffer = 0) {
    ShadertoyPass p;
    p.type = type;
    p.buffer = buffer;
    p.code = code;
    return p;
  }
  static ShadertoyChannel reads(ShadertoyChannelType type, int buffer = 0) {
    ShadertoyChannel channel;
    channel.type = type;
    channel.buffer = buffer;
    channel.filter = TextureFilter::Nearest;
    return channel;
  }
  ShaderFrame frame(int width, int height, double time = 0.0) {
    ShaderFrame f;
    f.width = width;
    f.height = height;
    f.time = time;
    return f;
  }
};

TEST_F(ShadertoyProgramRenderTest, ABufferReadingItselfAccumulatesAcrossFrames) {
  ShadertoyProgram program;
  program.passes.push_back(pass(ShadertoyPassType::Buffer,
                                "void mainImage(out vec4 c, in vec2 p)\n"
                                "{ c = texture(iChannel0, p / iResolution.xy) + vec4(1.0 / 255.0); }",
                                0));
  program.passes[0].channels[0] = reads(ShadertoyChannelType::Buffer, 0);
  program.passes.push_back(
      pass(ShadertoyPassType::Image,
           "void mainImage(out vec4 c, in vec2 p) { c = texture(iChannel2, p / iResolution.xy); }"));
  program.passes[1].channels[2] = reads(ShadertoyChannelType::Buffer, 0);
  auto renderer = ShadertoyRenderer::create(std::move(program));
  ASSERT_TRUE(renderer.ok()) << renderer.error();
  bindOutput(8, 4);
  constexpr int kFrames = 40;
  std::uint64_t generation = 0;
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_TRUE((*renderer)->render(frame(8, 4, i / 60.0)));
    // Each frame's drawing is a new generation of the buffer's pixels.
    ASSERT_NE((*renderer)->buffer(0).generation, generation);
    generation = (*renderer)->buffer(0).generation;
  }
  EXPECT_TRUE(near(pixel(3, 2), {kFrames, kFrames, kFrames, 255}, 0));
  const ImageRef a = (*renderer)->buffer(0);
  EXPECT_NEAR(texel(a.texture, a.width, a.height, 5, 1)[0], kFrames / 255.0f, 1e-5);
}

TEST_F(ShadertoyProgramRenderTest, CommonCodeServesEveryPass) {
  ShadertoyProgram program;
  program.common = "vec3 tint() { return vec3(0.2, 0.4, 0.6); }\n";
  program.passes.push_back(
      pass(ShadertoyPassType::Buffer, "void mainImage(out vec4 c, in vec2 p) { c = vec4(tint(), 1.0); }", 1));
  program.passes.push_back(pass(ShadertoyPassType::Image,
                                "void mainImage(out vec4 c, in vec2 p)\n"
                                "{ c = p.x < 2.0 ? vec4(tint().bgr, 1.0) : texture(iChannel0, vec2(0.5)); }"));
  program.passes[1].channels[0] = reads(ShadertoyChannelType::Buffer, 1);
  auto renderer = ShadertoyRenderer::create(std::move(program));
  ASSERT_TRUE(renderer.ok()) << renderer.error();
  bindOutput(4, 2);
  ASSERT_TRUE((*renderer)->render(frame(4, 2)));
  EXPECT_TRUE(near(pixel(0, 0), {153, 102, 51, 255}, 1));
  EXPECT_TRUE(near(pixel(3, 1), {51, 102, 153, 255}, 1));
}

TEST_F(ShadertoyProgramRenderTest, ImageSamplesTheCubePass) {
  ShadertoyProgram program;
  program.passes.push_back(pass(ShadertoyPassType::Cube,
                                "void mainCubemap(out vec4 c, in vec2 p, in vec3 o, in vec3 d)\n"
                                "{ c = vec4(max(d, vec3(0.0)), 1.0); }"));
  program.passes.push_back(pass(ShadertoyPassType::Image,
                                "void mainImage(out vec4 c, in vec2 p)\n"
                                "{\n"
                                "    vec3 d = p.x < 1.0 ? vec3(1, 0, 0) : p.x < 2.0 ? vec3(0, 1, 0) : vec3(0, 0, 1);\n"
                                "    if (p.y > 1.0) d = -d;\n"
                                "    c = texture(iChannel1, d);\n"
                                "}"));
  program.passes[1].channels[1] = reads(ShadertoyChannelType::Cube);
  ShadertoyRendererOptions options;
  options.cubeSize = 15;  // odd, so that a face's centre is a texel's centre
  auto renderer = ShadertoyRenderer::create(std::move(program), options);
  ASSERT_TRUE(renderer.ok()) << renderer.error();
  bindOutput(3, 2);
  ASSERT_TRUE((*renderer)->render(frame(3, 2)));
  EXPECT_TRUE(near(pixel(0, 0), {255, 0, 0, 255}, 2));
  EXPECT_TRUE(near(pixel(1, 0), {0, 255, 0, 255}, 2));
  EXPECT_TRUE(near(pixel(2, 0), {0, 0, 255, 255}, 2));
  EXPECT_TRUE(near(pixel(0, 1), {0, 0, 0, 255}, 2));
}

TEST_F(ShadertoyProgramRenderTest, KeyboardShowsAPressForExactlyOneFrame) {
  ShadertoyProgram program;
  program.passes.push_back(pass(ShadertoyPassType::Image,
                                "void mainImage(out vec4 c, in vec2 p)\n"
                                "{\n"
                                "    c = vec4(texelFetch(iChannel0, ivec2(65, 0), 0).x,\n"
                                "             texelFetch(iChannel0, ivec2(65, 1), 0).x,\n"
                                "             texelFetch(iChannel0, ivec2(65, 2), 0).x, 1.0);\n"
                                "}"));
  program.passes[0].channels[0] = reads(ShadertoyChannelType::Keyboard);
  auto renderer = ShadertoyRenderer::create(std::move(program));
  ASSERT_TRUE(renderer.ok()) << renderer.error();
  ShadertoyRenderer& r = **renderer;
  bindOutput(2, 2);
  struct Step {
    int down;  // -1: no event, 0: up, 1: down
    testing::Rgba expected;
  };
  const Step steps[] = {
      {-1, {0, 0, 0, 255}},    {1, {255, 255, 255, 255}}, {-1, {255, 0, 255, 255}},
      {1, {255, 0, 255, 255}},  // a repeat of the held key
      {0, {0, 0, 255, 255}},   {1, {255, 255, 0, 255}},   {0, {0, 0, 0, 255}},
  };
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("frame " + std::to_string(index++));
    if (step.down >= 0) {
      r.setKey(65, step.down == 1);
    }
    ASSERT_TRUE(r.render(frame(2, 2)));
    EXPECT_TRUE(near(pixel(1, 1), step.expected, 0));
  }
}

TEST_F(ShadertoyProgramRenderTest, SourcesWithTheirOwnMainPlayAsWritten) {
  struct Case {
    const char* what;
    const char* source;
    testing::Rgba expected;
  };
  const Case cases[] = {
      {"Shadertoy uniforms",
       "void main() { gl_FragColor = vec4(iResolution.xy / 255.0, iTime, 1.0); }",
       {4, 2, 128, 255}},
      {"an out of its own", "out vec4 colour;\nvoid main() { colour = vec4(0.0, 1.0, 0.0, 1.0); }", {0, 255, 0, 255}},
      {"glslCanvas",
       "#ifdef GL_ES\nprecision mediump float;\n#endif\n"
       "uniform vec2 u_resolution;\nuniform float u_time;\nuniform vec2 u_mouse;\n"
       "void main() { gl_FragColor = vec4(u_resolution / 255.0, u_time, u_mouse.x / 255.0); }",
       {4, 2, 128, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShadertoyRendererOptions options;
    options.opaque = false;
    auto renderer = ShadertoyRenderer::create(c.source, options);
    ASSERT_TRUE(renderer.ok()) << renderer.error();
    (*renderer)->setMouse({3, 1, false});
    bindOutput(4, 2);
    ASSERT_TRUE((*renderer)->render(frame(4, 2, 0.5)));
    EXPECT_TRUE(near(pixel(1, 1), c.expected, 1));
  }
}

TEST_F(ShadertoyProgramRenderTest, AnExportWithAMissingTexturePlaysWithTransparentBlack) {
  auto program = parseShadertoyJson(kApiExport);
  ASSERT_TRUE(program.ok()) << program.error();
  // The Image pass also shows its texture channel, which nothing gives.
  program->passes[2].code =
      "void mainImage(out vec4 c, in vec2 p)\n"
      "{ c = p.x < 1.0 ? texture(iChannel0, vec2(0.5)) : texture(iChannel1, vec2(0.5)); }";
  ShadertoyRendererOptions options;
  options.opaque = false;
  auto renderer = ShadertoyRenderer::create(std::move(*program), options);
  ASSERT_TRUE(renderer.ok()) << renderer.error();
  bindOutput(2, 1);
  ASSERT_TRUE((*renderer)->render(frame(2, 1)));
  EXPECT_TRUE(near(pixel(0, 0), {255, 255, 255, 255}, 0));
  EXPECT_TRUE(near(pixel(1, 0), {0, 0, 0, 0}, 0));
}

}  // namespace
}  // namespace lp::shaders

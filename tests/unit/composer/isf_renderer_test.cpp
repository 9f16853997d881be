// ISF shaders rendered offscreen and read back. Pixels are compared within
// a small tolerance: llvmpipe rounds to 8 bits per channel and filters
// linearly where the shader samples between texels.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include <cstdlib>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/composer/shaders/isf_document.h"
#include "platform/composer/shaders/gl_texture.h"
#include "platform/composer/shaders/isf_renderer.h"
#include "tests/unit/composer/gl_test_context.h"

namespace lp::shaders {
namespace {

using testing::GlTest;
using testing::near;
using testing::Rgba;

constexpr int kTolerance = 2;

std::unique_ptr<IsfRenderer> build(std::string_view text, IsfRendererOptions options = {}) {
  auto document = parseIsfDocument(text);
  EXPECT_TRUE(document.ok()) << document.error();
  if (!document) {
    return nullptr;
  }
  auto renderer = IsfRenderer::create(std::move(*document), std::move(options));
  EXPECT_TRUE(renderer.ok()) << renderer.error();
  return renderer ? std::move(*renderer) : nullptr;
}

ShaderFrame frameOf(int width, int height, double time = 0.0) {
  ShaderFrame frame;
  frame.width = width;
  frame.height = height;
  frame.time = time;
  frame.date = Vec4{2024, 5, 17, 3600};
  return frame;
}

class IsfRenderTest : public GlTest {};

TEST_F(IsfRenderTest, SinglePassGeneratorFillsTheOutputWithLowerLeftOrigin) {
  auto renderer = build(R"(/*{
        "ISFVSN": "2",
        "INPUTS": [ { "NAME": "tint", "TYPE": "color", "DEFAULT": [1.0, 1.0, 0.5, 1.0] } ]
    }*/
    void main() { gl_FragColor = vec4(isf_FragNormCoord, 1.0, 1.0) * tint; })");
  ASSERT_TRUE(renderer);
  bindOutput(16, 16);
  glViewport(1, 2, 3, 4);
  ASSERT_TRUE(renderer->render(frameOf(16, 16)));

  // Pixel centres sit at (i + 0.5) / 16.
  EXPECT_TRUE(near(pixel(0, 0), {8, 8, 128, 255}, kTolerance));
  EXPECT_TRUE(near(pixel(15, 0), {247, 8, 128, 255}, kTolerance));
  EXPECT_TRUE(near(pixel(0, 15), {8, 247, 128, 255}, kTolerance));

  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 1);
  EXPECT_EQ(viewport[3], 4);

  ASSERT_TRUE(renderer->setInput("tint", Vec4{0.0f, 1.0f, 0.0f, 1.0f}));
  EXPECT_FALSE(renderer->setInput("tint", 0.5f));
  EXPECT_FALSE(renderer->setInput("missing", 0.5f));
  ASSERT_TRUE(renderer->render(frameOf(16, 16)));
  EXPECT_TRUE(near(pixel(15, 15), {0, 247, 0, 255}, kTolerance));
}

TEST_F(IsfRenderTest, LaterPassReadsEarlierTargetAndLastTargetKeepsTheOutput) {
  auto renderer = build(R"(/*{
        "ISFVSN": "2",
        "PASSES": [ { "TARGET": "first" }, { "TARGET": "second" } ]
    }*/
    void main() {
        if (PASSINDEX == 0) gl_FragColor = vec4(0.25, 0.5, 0.75, 1.0);
        else gl_FragColor = IMG_THIS_PIXEL(first).bgra;
    })");
  ASSERT_TRUE(renderer);
  bindOutput(16, 16);
  ASSERT_TRUE(renderer->render(frameOf(16, 16)));
  EXPECT_TRUE(near(pixel(3, 9), {191, 128, 64, 255}, kTolerance));

  const ImageRef second = renderer->buffer("second");
  ASSERT_NE(second.texture, 0u);
  const auto kept = GlTest::texel(second.texture, second.width, second.height, 3, 9);
  EXPECT_NEAR(kept[0], 0.75f, 0.01f);
  EXPECT_NEAR(kept[2], 0.25f, 0.01f);
}

TEST_F(IsfRenderTest, PersistentBuffersAccumulateAndOthersAreDropped) {
  struct Case {
    const char* passOptions;
    int afterThreeFrames;
  };
  const Case cases[] = {
      {R"("PERSISTENT": true)", 77},
      {R"("persistent": 1)", 77},
      {R"("PERSISTENT": false)", 26},
      {R"("FLOAT": true)", 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passOptions);
    const std::string text =
        std::string(R"(/*{ "ISFVSN": "2", "PASSES": [ { "TARGET": "acc", )") + c.passOptions + R"( }, {} ] }*/
            void main() {
                if (PASSINDEX == 0) gl_FragColor = IMG_THIS_PIXEL(acc) + vec4(0.1);
                else gl_FragColor = vec4(IMG_THIS_PIXEL(acc).rgb, 1.0);
            })";
    auto renderer = build(text);
    ASSERT_TRUE(renderer);
    bindOutput(16, 16);
    for (int frame = 0; frame < 3; ++frame) {
      ASSERT_TRUE(renderer->render(frameOf(16, 16, frame / 60.0)));
    }
    EXPECT_TRUE(near(pixel(5, 5), {c.afterThreeFrames, c.afterThreeFrames, c.afterThreeFrames, 255}, 3));
  }
}

TEST_F(IsfRenderTest, PersistentBufferStartsOverWhenTheRenderSizeChanges) {
  auto renderer = build(R"(/*{ "ISFVSN": "2", "PASSES": [ { "TARGET": "acc", "PERSISTENT": true }, {} ] }*/
        void main() {
            if (PASSINDEX == 0) gl_FragColor = IMG_THIS_PIXEL(acc) + vec4(0.25);
            else gl_FragColor = vec4(IMG_THIS_PIXEL(acc).rgb, 1.0);
        })");
  ASSERT_TRUE(renderer);
  bindOutput(16, 16);
  ASSERT_TRUE(renderer->render(frameOf(16, 16)));
  ASSERT_TRUE(renderer->render(frameOf(16, 16)));
  EXPECT_TRUE(near(pixel(1, 1), {128, 128, 128, 255}, 3));
  bindOutput(8, 8);
  ASSERT_TRUE(renderer->render(frameOf(8, 8)));
  EXPECT_TRUE(near(pixel(1, 1), {64, 64, 64, 255}, 3));
  EXPECT_EQ(renderer->buffer("acc").width, 8);
}

TEST_F(IsfRenderTest, FloatTargetHoldsValuesBeyondTheUnitRange) {
  struct Case {
    bool isFloat;
    float red;
    float green;
  };
  for (const Case c : {Case{true, 2.5f, -1.0f}, Case{false, 1.0f, 0.0f}}) {
    SCOPED_TRACE(c.isFloat ? "FLOAT" : "8-bit");
    auto renderer = build(std::string(R"(/*{ "ISFVSN": "2", "PASSES": [ { "TARGET": "big", "FLOAT": )") +
                          (c.isFloat ? "true" : "false") + R"( }, {} ] }*/
            void main() {
                if (PASSINDEX == 0) gl_FragColor = vec4(2.5, -1.0, 1000.0, 1.0);
                else gl_FragColor = vec4(IMG_THIS_PIXEL(big).r / 4.0, 0.0, 0.0, 1.0);
            })");
    ASSERT_TRUE(renderer);
    bindOutput(16, 16);
    ASSERT_TRUE(renderer->render(frameOf(16, 16)));
    const ImageRef big = renderer->buffer("big");
    ASSERT_NE(big.texture, 0u);
    const auto value = GlTest::texel(big.texture, big.width, big.height, 2, 2);
    EXPECT_FLOAT_EQ(value[0], c.red);
    EXPECT_FLOAT_EQ(value[1], c.green);
    const int expectedRed = static_cast<int>(c.red / 4.0f * 255.0f + 0.5f);
    EXPECT_TRUE(near(pixel(2, 2), {expectedRed, 0, 0, 255}, kTolerance));
  }
}

TEST_F(IsfRenderTest, SizeExpressionsGiveSmallerPasses) {
  auto renderer = build(R"isf(/*{
        "ISFVSN": "2",
        "INPUTS": [ { "NAME": "scale", "TYPE": "float", "DEFAULT": 0.25 } ],
        "PASSES": [
            { "TARGET": "halved", "WIDTH": "floor($WIDTH / 2.0)", "HEIGHT": "$HEIGHT * $scale" },
            { "TARGET": "tiny", "WIDTH": 3, "HEIGHT": "max(1, -$HEIGHT)" },
            {}
        ]
    }*/
    void main() {
        if (PASSINDEX < 2) gl_FragColor = vec4(RENDERSIZE / 255.0, 0.0, 1.0);
        else gl_FragColor = vec4(IMG_SIZE(halved) / 255.0, IMG_THIS_PIXEL(halved).g, 1.0);
    })isf");
  ASSERT_TRUE(renderer);
  bindOutput(16, 16);
  ASSERT_TRUE(renderer->render(frameOf(16, 16)));
  EXPECT_TRUE(near(pixel(9, 9), {8, 4, 4, 255}, 0));
  EXPECT_EQ(renderer->buffer("halved").width, 8);
  EXPECT_EQ(renderer->buffer("halved").height, 4);
  EXPECT_EQ(renderer->buffer("tiny").width, 3);
  EXPECT_EQ(renderer->buffer("tiny").height, 1);

  ASSERT_TRUE(renderer->setInput("scale", 0.5f));
  ASSERT_TRUE(renderer->render(frameOf(16, 16)));
  EXPECT_EQ(renderer->buffer("halved").height, 8);
}

TEST_F(IsfRenderTest, LastPassWithASizeOfItsOwnIsScaledToTheOutput) {
  auto renderer = build(R"isf(/*{ "ISFVSN": "2", "PASSES": [ { "WIDTH": "$WIDTH / 4", "HEIGHT": 2 } ] }*/
        void main() { gl_FragColor = vec4(RENDERSIZE / 255.0, 0.0, 1.0); })isf");
  ASSERT_TRUE(renderer);
  bindOutput(16, 16);
  ASSERT_TRUE(renderer->render(frameOf(16, 16)));
  EXPECT_TRUE(near(pixel(0, 0), {4, 2, 0, 255}, 0));
  EXPECT_TRUE(near(pixel(15, 15), {4, 2, 0, 255}, 0));
}

TEST_F(IsfRenderTest, ImageInputsSampleWithTheirOrientation) {
  // Rows bottom first: red, green / blue, white.
  const std::vector<std::uint8_t> rgba = {
      255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255,
  };
  const char* shader = R"(/*{
        "ISFVSN": "2",
        "INPUTS": [ { "NAME": "inputImage", "TYPE": "image" }, { "NAME": "mode", "TYPE": "long" } ]
    }*/
    void main() {
        if (mode == 0) gl_FragColor = IMG_NORM_PIXEL(inputImage, isf_FragNormCoord);
        else if (mode == 1) gl_FragColor = IMG_PIXEL(inputImage, isf_FragNormCoord * IMG_SIZE(inputImage));
        else gl_FragColor = IMG_NORM_THIS_PIXEL(inputImage);
    })";
  auto renderer = build(shader);
  ASSERT_TRUE(renderer);
  bindOutput(16, 16);

  // Without an image the input reads transparent black.
  ASSERT_TRUE(renderer->render(frameOf(16, 16)));
  EXPECT_TRUE(near(pixel(3, 3), {0, 0, 0, 0}, 0));

  const unsigned int texture = makeTexture(2, 2, rgba);
  for (int mode = 0; mode < 3; ++mode) {
    for (bool flipped : {false, true}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + (flipped ? ", flipped" : ""));
      ASSERT_TRUE(renderer->setInput("mode", mode));
      ASSERT_TRUE(renderer->setInput("inputImage", ImageRef{texture, 2, 2, flipped}));
      ASSERT_TRUE(renderer->render(frameOf(16, 16)));
      const Rgba lowerLeft = flipped ? Rgba{0, 0, 255, 255} : Rgba{255, 0, 0, 255};
      const Rgba upperRight = flipped ? Rgba{0, 255, 0, 255} : Rgba{255, 255, 255, 255};
      EXPECT_TRUE(near(pixel(2, 2), lowerLeft, kTolerance));
      EXPECT_TRUE(near(pixel(13, 13), upperRight, kTolerance));
    }
  }
}

TEST_F(IsfRenderTest, TimeFrameIndexDateAndEventsFollowTheFrames) {
  auto renderer = build(R"(/*{
        "ISFVSN": "2",
        "INPUTS": [ { "NAME": "flash", "TYPE": "event" } ]
    }*/
    void main() {
        gl_FragColor = vec4(TIME / 10.0, float(FRAMEINDEX) / 10.0, TIMEDELTA, flash ? 1.0 : DATE.y / 12.0);
    })");
  ASSERT_TRUE(renderer);
  bindOutput(16, 16);

  ASSERT_TRUE(renderer->render(frameOf(16, 16, 2.0)));
  EXPECT_TRUE(near(pixel(0, 0), {51, 0, 0, 106}, kTolerance));

  ASSERT_TRUE(renderer->setInput("flash", true));
  ASSERT_TRUE(renderer->render(frameOf(16, 16, 2.5)));
  EXPECT_TRUE(near(pixel(0, 0), {64, 26, 128, 255}, kTolerance));

  ASSERT_TRUE(renderer->render(frameOf(16, 16, 3.0)));
  EXPECT_TRUE(near(pixel(0, 0), {77, 51, 128, 106}, kTolerance));
  EXPECT_EQ(renderer->frameCount(), 3u);
}

TEST_F(IsfRenderTest, OnlyUniformsWhoseValuesChangedAreSentAgain) {
  // FRAMEINDEX, TIMEDELTA and DATE go unused, so the linker drops them:
  // what a frame sends is TIME, level and tint when they change.
  auto renderer = build(R"(/*{
        "ISFVSN": "2",
        "INPUTS": [ { "NAME": "level", "TYPE": "float", "DEFAULT": 0.25 },
                    { "NAME": "tint", "TYPE": "color", "DEFAULT": [0.0, 0.0, 0.5, 1.0] } ]
    }*/
    void main() { gl_FragColor = vec4(level, fract(TIME), tint.b, 1.0); })");
  ASSERT_TRUE(renderer);
  bindOutput(4, 4);
  struct Step {
    double time;
    std::optional<float> level;
    std::optional<Vec4> tint;
    std::uint64_t sent;
    Rgba expected;
  };
  const Step steps[] = {
      {0.25, std::nullopt, std::nullopt, 0, {64, 64, 128, 255}},            // nothing changed since the first frame
      {0.5, 0.75f, std::nullopt, 2, {191, 128, 128, 255}},                  // TIME and level
      {0.5, 0.75f, Vec4{0.0f, 0.0f, 0.5f, 1.0f}, 0, {191, 128, 128, 255}},  // the same values again
      {0.5, std::nullopt, Vec4{1.0f, 1.0f, 1.0f, 1.0f}, 1, {191, 128, 255, 255}},
  };
  ASSERT_TRUE(renderer->render(frameOf(4, 4, 0.25)));
  EXPECT_GE(renderer->uniformsSent(), 3u);
  EXPECT_TRUE(near(pixel(1, 1), {64, 64, 128, 255}, kTolerance));
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    if (step.level) {
      ASSERT_TRUE(renderer->setInput("level", *step.level));
    }
    if (step.tint) {
      ASSERT_TRUE(renderer->setInput("tint", *step.tint));
    }
    const std::uint64_t before = renderer->uniformsSent();
    ASSERT_TRUE(renderer->render(frameOf(4, 4, step.time)));
    EXPECT_EQ(renderer->uniformsSent() - before, step.sent);
    EXPECT_TRUE(near(pixel(1, 1), step.expected, kTolerance));
  }
}

// BEAT, PHASE and TEMPO come from the frame where the shader uses them and
// neither declares them itself nor has an input of the name.
TEST_F(IsfRenderTest, TheSharedClocksUniformsReachTheShadersThatUseThem) {
  struct Case {
    const char* name;
    const char* text;
    Rgba expected;
    bool declared;  // the generated part of the source declares BEAT
  } cases[] = {
      {"used",
       R"(/*{ "ISFVSN": "2" }*/
        void main() { gl_FragColor = vec4(BEAT / 16.0, PHASE / 4.0, TEMPO / 240.0, 1.0); })",
       {128, 191, 128, 255},
       true},
      {"an input of the name keeps its own value",
       R"(/*{ "ISFVSN": "2", "INPUTS": [ { "NAME": "TEMPO", "TYPE": "float", "DEFAULT": 0.25 } ] }*/
        void main() { gl_FragColor = vec4(BEAT / 16.0, 0.0, TEMPO, 1.0); })",
       {128, 0, 64, 255},
       true},
      {"declared by the shader",
       R"(/*{ "ISFVSN": "2" }*/
        uniform float BEAT;
        const float PHASE = 0.5;
        void main() { gl_FragColor = vec4(BEAT / 16.0, PHASE, 0.0, 1.0); })",
       {128, 128, 0, 255},
       false},
      {"not used",
       R"(/*{ "ISFVSN": "2" }*/
        // BEAT in a comment is no use.
        void main() { gl_FragColor = vec4(1.0); })",
       {255, 255, 255, 255},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto renderer = build(c.text);
    ASSERT_TRUE(renderer);
    const std::string& source = renderer->sources().fragment;
    const std::string generated = source.substr(0, source.find("#line"));
    EXPECT_EQ(generated.find("uniform float BEAT;") != std::string::npos, c.declared);
    bindOutput(4, 4);
    ShaderFrame frame = frameOf(4, 4, 1.0);
    frame.beat = 8.0;
    frame.phase = 3.0;
    frame.tempo = 120.0;
    ASSERT_TRUE(renderer->render(frame));
    EXPECT_TRUE(near(pixel(0, 0), c.expected, kTolerance));
  }
}

TEST_F(IsfRenderTest, VersionOneShaderRendersInEveryDialect) {
  // Version 1 names, texture2D and a varying: what core profiles lack.
  const char* shader = R"(/*{ "INPUTS": [ { "NAME": "level", "TYPE": "float", "DEFAULT": 0.5 } ],
        "PERSISTENT_BUFFERS": [ "memory" ], "PASSES": [ { "TARGET": "memory" }, {} ] }*/
    varying vec2 unused;
    void main() {
        if (PASSINDEX == 0) gl_FragColor = vec4(vv_FragNormCoord.x, level, 0.0, 1.0);
        else gl_FragColor = texture2D(memory, vv_FragNormCoord);
    })";
  for (const GlslDialect dialect : {GlslDialect{450, true}, GlslDialect{330, true}, GlslDialect{330, false}}) {
    SCOPED_TRACE(dialect.versionLine());
    IsfRendererOptions options;
    options.dialect = dialect;
    auto renderer = build(shader, options);
    ASSERT_TRUE(renderer);
    EXPECT_EQ(renderer->document().majorVersion, 1);
    bindOutput(16, 16);
    ASSERT_TRUE(renderer->render(frameOf(16, 16)));
    EXPECT_TRUE(near(pixel(15, 3), {247, 128, 0, 255}, kTolerance));
  }
}

TEST_F(IsfRenderTest, CompileErrorsCarryTheLogWithTheFileLine) {
  auto document = parseIsfDocument(
      "/*{\n \"ISFVSN\": \"2\"\n}*/\nvoid main() {\n"
      "    gl_FragColor = vec4(undeclaredThing);\n}\n");
  ASSERT_TRUE(document.ok()) << document.error();
  auto renderer = IsfRenderer::create(std::move(*document));
  ASSERT_FALSE(renderer.ok());
  const std::string& error = renderer.error();
  EXPECT_EQ(error.substr(0, error.find('\n')), "ISF: the fragment stage did not compile");
  EXPECT_NE(error.find("undeclaredThing"), std::string::npos) << error;
  EXPECT_NE(error.find("0:5("), std::string::npos) << "the log should name line 5 of the file: " << error;
}

TEST_F(IsfRenderTest, WordsThatLaterGlslReservesAreTakenAsTheOlderHostsTookThem) {
  auto renderer = build(R"(/*{ "ISFVSN": "2" }*/
        float filter(float input) { return input * 0.5; }
        void main() {
            float sample = filter(1.0);
            vec4 output = vec4(sample, 0.25, 0.0, 1.0);
            gl_FragColor = output;
        })");
  ASSERT_TRUE(renderer);
  EXPECT_NE(renderer->sources().fragment.find("isf_w_filter"), std::string::npos);
  bindOutput(4, 4);
  ASSERT_TRUE(renderer->render(frameOf(4, 4)));
  EXPECT_TRUE(near(pixel(1, 1), {128, 64, 0, 255}, kTolerance));

  // A shader that fails both ways reports the attempt that came closer:
  // the second, which got past the reserved word to the real mistake.
  auto document = parseIsfDocument(
      "/*{ \"ISFVSN\": \"2\" }*/\n"
      "void main() { float filter = 1.0; gl_FragColor = vec4(filter, nowhere, 0.0, 1.0); }\n");
  ASSERT_TRUE(document.ok());
  auto failed = IsfRenderer::create(std::move(*document));
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("nowhere"), std::string::npos) << failed.error();
  EXPECT_EQ(failed.error().find("reserved word"), std::string::npos) << failed.error();
}

TEST_F(IsfRenderTest, CubeMapsComeFromSixImportedFilesOrACubeInput) {
  // Each face a colour of its own; the shader looks along +X, -Y and +Z
  // in three columns, from the imported cube, then from the input.
  const char* shader = R"(/*{ "ISFVSN": "2",
        "INPUTS": [ { "NAME": "given", "TYPE": "cube" }, { "NAME": "useInput", "TYPE": "bool" } ],
        "IMPORTED": { "sky": { "PATH": ["px.png", "nx.png", "py.png", "ny.png", "pz.png", "nz.png"] } } }*/
        void main() {
            vec3 d = gl_FragCoord.x < 1.0 ? vec3(1, 0, 0) : gl_FragCoord.x < 2.0 ? vec3(0, -1, 0) : vec3(0, 0, 1);
            gl_FragColor = useInput ? textureCube(given, d) : textureCube(sky, d);
        })";
  const std::vector<std::string> names = {"px.png", "nx.png", "py.png", "ny.png", "pz.png", "nz.png"};
  const Rgba colours[6] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                           {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
  std::vector<std::string> asked;
  IsfRendererOptions options;
  options.loadImage = [&](const IsfImportedImage& image, const std::string&) -> Result<RgbaImage> {
    asked.push_back(image.name);
    const auto at = std::find(names.begin(), names.end(), image.path) - names.begin();
    RgbaImage face{2, 2, {}};
    for (int i = 0; i < 4; ++i) {
      for (int c : colours[at]) {
        face.pixels.push_back(static_cast<std::uint8_t>(c));
      }
    }
    return face;
  };
  auto renderer = build(shader, options);
  ASSERT_TRUE(renderer);
  EXPECT_EQ(asked, (std::vector<std::string>{"sky[0]", "sky[1]", "sky[2]", "sky[3]", "sky[4]", "sky[5]"}));
  bindOutput(3, 1);
  ASSERT_TRUE(renderer->render(frameOf(3, 1)));
  EXPECT_TRUE(near(pixel(0, 0), colours[0], 0));
  EXPECT_TRUE(near(pixel(1, 0), colours[3], 0));
  EXPECT_TRUE(near(pixel(2, 0), colours[4], 0));

  // A cube input with nothing given reads transparent black; given one,
  // its faces.
  ASSERT_TRUE(renderer->setInput("useInput", true));
  ASSERT_TRUE(renderer->render(frameOf(3, 1)));
  EXPECT_TRUE(near(pixel(0, 0), {0, 0, 0, 0}, 0));
  const std::uint8_t white[4] = {255, 255, 255, 255};
  const std::uint8_t grey[4] = {128, 128, 128, 255};
  const void* faces[6] = {white, grey, grey, grey, grey, grey};
  GlCubeTexture cube;
  cube.upload(1, faces, 4);
  ASSERT_TRUE(renderer->setInput("given", ImageRef{cube.id(), 1, 1, false}));
  ASSERT_TRUE(renderer->render(frameOf(3, 1)));
  EXPECT_TRUE(near(pixel(0, 0), {255, 255, 255, 255}, 0));
  EXPECT_TRUE(near(pixel(2, 0), {128, 128, 128, 255}, 0));
}

TEST_F(IsfRenderTest, ImportedImagesComeFromTheLoader) {
  const char* shader = R"(/*{ "ISFVSN": "2", "IMPORTED": { "stripes": { "PATH": "stripes.png" } } }*/
        void main() { gl_FragColor = IMG_NORM_PIXEL(stripes, isf_FragNormCoord); })";
  std::string askedFor;
  IsfRendererOptions options;
  options.loadImage = [&askedFor](const IsfImportedImage& image, const std::string&) -> Result<RgbaImage> {
    askedFor = image.path;
    // Top row red, bottom row blue, as a decoded file would give them.
    return RgbaImage{1, 2, {255, 0, 0, 255, 0, 0, 255, 255}};
  };
  auto renderer = build(shader, options);
  ASSERT_TRUE(renderer);
  EXPECT_EQ(askedFor, "stripes.png");
  bindOutput(16, 16);
  ASSERT_TRUE(renderer->render(frameOf(16, 16)));
  EXPECT_TRUE(near(pixel(8, 1), {0, 0, 255, 255}, kTolerance));
  EXPECT_TRUE(near(pixel(8, 14), {255, 0, 0, 255}, kTolerance));

  struct Failing {
    const char* what;
    ImportedImageLoader loader;
    const char* message;
  };
  const Failing failures[] = {
      {"no loader", nullptr, "ISF: the shader imports images but no image loader was given"},
      {"loader fails",
       [](const IsfImportedImage&, const std::string&) -> Result<RgbaImage> {
         return Failure{"PNG: stripes.png is truncated"};
       },
       "PNG: stripes.png is truncated"},
      {"short pixels",
       [](const IsfImportedImage&, const std::string&) -> Result<RgbaImage> {
         return RgbaImage{2, 2, {1, 2, 3}};
       },
       "ISF: the imported image 'stripes' (stripes.png) has 3 bytes for 2x2 pixels"},
  };
  for (const Failing& f : failures) {
    SCOPED_TRACE(f.what);
    IsfRendererOptions failing;
    failing.loadImage = f.loader;
    auto result = IsfRenderer::create(*parseIsfDocument(shader), failing);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), f.message);
  }
}

TEST_F(IsfRenderTest, VertexCompanionFileReplacesTheDefaultStage) {
  const char* root = std::getenv("LUMENPLAY_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "LUMENPLAY_SOURCE_DIR is set by the test runner";
  auto document = loadIsfFile(std::string(root) + "/tests/unit/composer/fixtures/mirror_warp.fs");
  ASSERT_TRUE(document.ok()) << document.error();
  ASSERT_FALSE(document->vertexSource.empty());
  auto renderer = IsfRenderer::create(std::move(*document));
  ASSERT_TRUE(renderer.ok()) << renderer.error();
  bindOutput(16, 16);
  ASSERT_TRUE((*renderer)->render(frameOf(16, 16)));
  // The vertex stage mirrors x into its own varying.
  EXPECT_TRUE(near(pixel(0, 0), {247, 8, 0, 255}, kTolerance));
  EXPECT_TRUE(near(pixel(15, 0), {8, 8, 0, 255}, kTolerance));
}

}  // namespace
}  // namespace lp::shaders

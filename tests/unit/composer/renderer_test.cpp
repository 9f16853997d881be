// Compositions rendered offscreen on the headless backend and read back:
// ISF shaders (one pass, several passes, imported images), a Lua script
// driving a Clear from the mouse, the input store and output values, and
// how a render treats the caller's GL state and a failing patch.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/appkit/media/ns_color.h"
#include "platform/appkit/media/ns_image.h"
#include "platform/appkit/views/key_codes.h"
#include "platform/appkit/views/ns_event.h"
#include "platform/composer/qc_port_attributes.h"
#include "platform/composer/shaders/gl_api.h"
#include "platform/foundation/ns_url.h"
#include "platform/foundation/ns_value.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/autorelease_pool.h"
#include "tests/unit/composer/composition_test_support.h"
#include "tests/unit/composer/renderer_test_support.h"

using namespace lp::composer::testing;

namespace {

Ref<NSDictionary> mouseAt(double x, double y) {
  auto args = NSMutableDictionary::create();
  args->setObject(NSValue::valueWithPoint(NSMakePoint(x, y)), std::string_view("QCRuntimeMouseLocationKey"));
  return args->copy();
}

Ref<NSObject> fileContents(const std::string& name) { return NSData::dataWithContentsOfFile(fixturePath(name)); }

Ref<NSDictionary> mouseWithEvent(double x, double y, NSEventType type) {
  auto args = NSMutableDictionary::dictionaryWithDictionary(mouseAt(x, y));
  lp::InputEvent input;
  input.type = type;
  args->setObject(NSEvent::create(input, nullptr), std::string_view("QCRuntimeEventKey"));
  return args->copy();
}

class Renderer : public RendererTest {};

TEST_F(Renderer, ASinglePassShaderDrawsAndFollowsItsPublishedInput) {
  Ref<QCRenderer> renderer = rendererForFixture("isf_single_pass.qtz");
  ASSERT_TRUE(renderer);
  ASSERT_TRUE(renderer->renderAtTime(0.0, nullptr));
  // Pixel centres: x = (i + 0.5) / 32 of full red.
  EXPECT_TRUE(near(pixel(0, 0), {4, 4, 128, 255}));
  EXPECT_TRUE(near(pixel(31, 0), {251, 4, 128, 255}));
  EXPECT_TRUE(near(pixel(31, 31), {251, 251, 128, 255}));

  EXPECT_TRUE(renderer->setValue(NSNumber::numberWithDouble(0.5), LP_STR("level")));
  ASSERT_TRUE(renderer->renderAtTime(1.0 / 60, nullptr));
  EXPECT_TRUE(near(pixel(31, 31), {125, 125, 128, 255}));
}

TEST_F(Renderer, AMultipassShaderReadsItsOwnBuffer) {
  Ref<QCRenderer> renderer = rendererForFixture("isf_multipass.qtz");
  ASSERT_TRUE(renderer);
  ASSERT_TRUE(renderer->renderAtTime(0.0, nullptr));
  EXPECT_TRUE(near(pixel(5, 5), {0, 255, 255, 255}));
  EXPECT_TRUE(near(pixel(30, 20), {0, 255, 255, 255}));

  EXPECT_TRUE(renderer->setValue(NSColor::colorWithCalibratedRed(0, 0, 1, 1), LP_STR("tint")));
  ASSERT_TRUE(renderer->renderAtTime(0.1, nullptr));
  EXPECT_TRUE(near(pixel(16, 16), {255, 255, 0, 255}));
}

TEST_F(Renderer, AnEventInputFiresOnceEachTimeItIsSetTrue) {
  const char* source =
      "/*{\"ISFVSN\": \"2\", \"INPUTS\": [{\"NAME\": \"flash\", \"TYPE\": \"event\"}]}*/\n"
      "void main() { gl_FragColor = flash ? vec4(1.0) : vec4(0.0, 0.0, 0.0, 1.0); }\n";
  auto file = compositionFile(
      dict({{"nodes", array({dict({{"class", str("ISF")}, {"identifier", str("s")}, {"source", str(source)}})})},
            {"inputs", array({dict({{"key", str("flash")}, {"port", str("s.flash")}})})}}));
  Ref<QCComposition> composition = QCComposition::compositionWithData(xmlData(file.get()));
  ASSERT_TRUE(composition);
  Ref<QCRenderer> renderer = rendererFor(composition);
  const bool setBefore[] = {false, true, false, true, true, false};
  const int expected[] = {0, 255, 0, 255, 255, 0};
  for (int i = 0; i < 6; ++i) {
    if (setBefore[i]) {
      ASSERT_TRUE(renderer->setValue(kCFBooleanTrue, LP_STR("flash")));
    }
    ASSERT_TRUE(renderer->renderAtTime(i / 60.0, nullptr));
    EXPECT_TRUE(near(pixel(4, 4), {expected[i], expected[i], expected[i], 255})) << "frame " << i;
  }
}

// A shared clock's beat, phase and tempo reach an ISF shader from the
// render arguments, whole or not at all.
TEST_F(Renderer, TheRenderArgumentsCarryTheSharedClockToAShader) {
  const char* source =
      "/*{\"ISFVSN\": \"2\"}*/\n"
      "void main() { gl_FragColor = vec4(BEAT / 16.0, PHASE / 4.0, TEMPO / 240.0, 1.0); }\n";
  auto file = compositionFile(
      dict({{"nodes", array({dict({{"class", str("ISF")}, {"identifier", str("s")}, {"source", str(source)}})})}}));
  Ref<QCComposition> composition = QCComposition::compositionWithData(xmlData(file.get()));
  ASSERT_TRUE(composition);
  Ref<QCRenderer> renderer = rendererFor(composition);
  auto arguments = NSMutableDictionary::create();
  arguments->setObject(NSNumber::numberWithDouble(8.0), "beat");
  arguments->setObject(NSNumber::numberWithDouble(1.0), "phase");
  arguments->setObject(NSNumber::numberWithDouble(120.0), "tempo");
  ASSERT_TRUE(renderer->renderAtTime(0.0, arguments));
  EXPECT_TRUE(near(pixel(4, 4), {128, 64, 128, 255}));
  // Without the tempo the clock is absent, and the uniforms read 0.
  arguments->removeObjectForKey("tempo");
  ASSERT_TRUE(renderer->renderAtTime(0.1, arguments));
  EXPECT_TRUE(near(pixel(4, 4), {0, 0, 0, 255}));
}

TEST_F(Renderer, ImportedImagesComeFromTheCompositionsFolderOrFromEmbeddedData) {
  // The same shader twice: reading the file next to the composition, whose
  // location the player gives as it does (".options" "compositionURL" of
  // the root patch's user information, once the renderer is made), and
  // from data inside a composition that has no folder at all.
  Ref<NSObject> bytes = fileContents("isf_imported_image.qtz");
  Ref<QCComposition> unplaced = QCComposition::compositionWithData(lp::as<NSData>(bytes.get()));
  ASSERT_TRUE(unplaced);
  Ref<QCRenderer> fromFolder = rendererFor(unplaced);
  auto options = NSMutableDictionary::create();
  options->setObject(NSURL::fileURLWithPath(fixturePath("isf_imported_image.qtz")), std::string_view("compositionURL"));
  fromFolder->patch()->userInfo()->setObject(options, std::string_view(".options"));
  ASSERT_TRUE(fromFolder->renderAtTime(0.0, nullptr));
  EXPECT_TRUE(near(pixel(16, 16), {255, 128, 0, 255}));

  const char* source =
      "/*{\"ISFVSN\": \"2\", \"IMPORTED\": {\"logo\": {\"PATH\": \"nowhere/orange.png\"}}}*/\n"
      "void main() { gl_FragColor = IMG_NORM_PIXEL(logo, isf_FragNormCoord).bgra; }\n";
  auto file =
      compositionFile(dict({{"nodes", array({dict({{"class", str("ISF")},
                                                   {"source", str(source)},
                                                   {"images", dict({{"logo", fileContents("orange.png")}})}})})}}));
  Ref<QCComposition> packed = QCComposition::compositionWithData(xmlData(file.get()));
  ASSERT_TRUE(packed);
  Ref<QCRenderer> embedded = rendererFor(packed);
  ASSERT_TRUE(embedded->renderAtTime(0.0, nullptr));
  EXPECT_TRUE(near(pixel(16, 16), {0, 128, 255, 255}));
}

TEST_F(Renderer, ALuaScriptDrivesAClearFromTheMouse) {
  Ref<QCRenderer> renderer = rendererForFixture("lua_mouse_clear.qtz");
  ASSERT_TRUE(renderer);
  lp::AutoreleaseScope pool;
  ASSERT_TRUE(renderer->renderAtTime(0.0, mouseAt(0.25, 0.75)));
  EXPECT_TRUE(near(pixel(3, 3), {64, 191, 0, 255}));

  // The published output is the value after the frame; an unpublished key
  // gives nil.
  auto color = lp::as<NSColor>(renderer->valueForOutputKey(LP_STR("color")).get());
  ASSERT_TRUE(color);
  EXPECT_DOUBLE_EQ(color->redComponent(), 0.25);
  EXPECT_DOUBLE_EQ(color->greenComponent(), 0.75);
  EXPECT_FALSE(renderer->valueForOutputKey(LP_STR("background")));
  EXPECT_FALSE(renderer->valueForOutputKey(LP_STR("blue")));

  EXPECT_TRUE(renderer->setValue(NSNumber::numberWithDouble(1.0), LP_STR("blue")));
  EXPECT_FALSE(renderer->setValue(NSNumber::numberWithDouble(1.0), LP_STR("red")));
  ASSERT_TRUE(renderer->renderAtTime(0.5, mouseAt(1.0, 0.0)));
  EXPECT_TRUE(near(pixel(20, 20), {255, 0, 255, 255}));

  // The renderer's lists and the root patch's user information.
  EXPECT_EQ(renderer->inputKeys()->count(), 2u);
  const auto* blue = lp::as<NSDictionary>(renderer->attributes()->objectForKey("blue"));
  ASSERT_TRUE(blue);
  EXPECT_TRUE(blue->objectForKey(QCPortAttributeTypeKey)->isEqual(QCPortTypeNumber));
  EXPECT_TRUE(blue->objectForKey(QCPortAttributeNameKey)->isEqual(str("Blue")));
  EXPECT_EQ(lp::doubleValue(blue->objectForKey(QCPortAttributeMaximumValueKey)), 1.0);
  EXPECT_TRUE(renderer->patch()->userInfo()->isKindOfClass(NSMutableDictionary::classObject()));
}

// Clearing an input (an image well emptied) is a value like any other:
// the composition sees no image from the next frame on.
TEST_F(Renderer, AClearedInputReachesTheCompositionAsNoValue) {
  lp::AutoreleaseScope pool;
  Ref<NSImage> orange = NSImage::createWithPixels(lp::RasterImage{1, 1, {255, 128, 0, 255}});
  const char* shader =
      "/*{\"ISFVSN\": \"2\", \"INPUTS\": [{\"NAME\": \"picture\", \"TYPE\": \"image\"}]}*/\n"
      "void main() { gl_FragColor = IMG_NORM_PIXEL(picture, isf_FragNormCoord); }\n";
  Ref<QCComposition> isf = QCComposition::compositionWithData(xmlData(compositionFile(
      dict({{"nodes", array({dict({{"class", str("ISF")}, {"identifier", str("shader")}, {"source", str(shader)}})})},
            {"inputs", array({dict({{"key", str("picture")}, {"port", str("shader.picture")}})})}}))));
  // A Lua script clears to green while it has no image, to red with one.
  const char* script =
      "function main(inputs, context)\n"
      "  if inputs.picture == nil then return { color = color(0, 1, 0, 1) } end\n"
      "  return { color = color(1, 0, 0, 1) }\n"
      "end\n";
  Ref<QCComposition> lua = QCComposition::compositionWithData(xmlData(compositionFile(dict({
      {"nodes", array({dict({{"class", str("Clear")}, {"identifier", str("background")}}),
                       dict({{"class", str("Lua")},
                             {"identifier", str("script")},
                             {"source", str(script)},
                             {"inputPorts", array({dict({{"key", str("picture")}, {"type", str("image")}})})},
                             {"outputPorts", array({dict({{"key", str("color")}, {"type", str("color")}})})}})})},
      {"connections", array({wire("script.color", "background.color")})},
      {"inputs", array({dict({{"key", str("picture")}, {"port", str("script.picture")}})})},
  }))));
  const struct {
    const char* name;
    QCComposition* composition;
    Color8 withImage, cleared;
  } cases[] = {
      {"ISF samples transparent black", isf.get(), {255, 128, 0, 255}, {0, 0, 0, 0}},
      {"Lua reads nil", lua.get(), {255, 0, 0, 255}, {0, 255, 0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.composition);
    Ref<QCRenderer> renderer = rendererFor(c.composition);
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(renderer->setValue(orange, LP_STR("picture")));
    ASSERT_TRUE(renderer->renderAtTime(0.0, nullptr));
    EXPECT_TRUE(near(pixel(16, 16), c.withImage));
    ASSERT_TRUE(renderer->setValue(nullptr, LP_STR("picture")));
    ASSERT_TRUE(renderer->renderAtTime(1.0 / 60, nullptr));
    EXPECT_TRUE(near(pixel(16, 16), c.cleared));
    EXPECT_FALSE(renderer->valueForInputKey(LP_STR("picture")));
  }
}

TEST_F(Renderer, AShadertoyShaderSeesTheMouseInPixelsAndItsButtonFromEvents) {
  const char* source =
      "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
      "  fragColor = vec4(iMouse.xy / iResolution.xy, iMouse.z > 0.0 ? 1.0 : 0.0, 1.0);\n"
      "}\n";
  auto file = compositionFile(dict({{"nodes", array({dict({{"class", str("Shadertoy")}, {"source", str(source)}})})}}));
  Ref<QCComposition> composition = QCComposition::compositionWithData(xmlData(file.get()));
  ASSERT_TRUE(composition);
  Ref<QCRenderer> renderer = rendererFor(composition);
  const struct {
    Ref<NSDictionary> arguments;
    Color8 expected;
  } frames[] = {
      {mouseAt(0.5, 0.5), {0, 0, 0, 255}},  // no click yet
      {mouseWithEvent(0.25, 0.5, NSEventTypeLeftMouseDown), {64, 128, 255, 255}},
      {mouseAt(0.5, 0.5), {128, 128, 255, 255}},  // still down: the drag follows
      {mouseWithEvent(0.75, 0.25, NSEventTypeLeftMouseDragged), {191, 64, 255, 255}},
      {mouseWithEvent(0.1, 0.1, NSEventTypeLeftMouseUp), {191, 64, 0, 255}},  // up: the last drag stays
  };
  int n = 0;
  for (const auto& frame : frames) {
    ASSERT_TRUE(renderer->renderAtTime(n / 60.0, frame.arguments));
    EXPECT_TRUE(near(pixel(16, 16), frame.expected)) << "frame " << n;
    ++n;
  }
}

TEST_F(Renderer, AShadertoyProgramsKeyboardFollowsTheFramesKeyEvents) {
  // Red: the A key held; green: pressed on this frame; blue from Buffer A,
  // which keeps a press count by reading itself.
  const char* program = R"({"renderpass": [
    {"name": "Buffer A", "type": "buffer", "outputs": [{"id": "buf", "channel": 0}],
     "inputs": [{"id": "buf", "ctype": "buffer", "channel": 0}, {"ctype": "keyboard", "channel": 1}],
     "code": "void mainImage(out vec4 c, in vec2 p) { c = texture(iChannel0, p / iResolution.xy) + vec4(texelFetch(iChannel1, ivec2(65, 1), 0).x * 0.25); }"},
    {"name": "Image", "type": "image",
     "inputs": [{"ctype": "keyboard", "channel": 0}, {"id": "buf", "ctype": "buffer", "channel": 3}],
     "code": "void mainImage(out vec4 c, in vec2 p) { c = vec4(texelFetch(iChannel0, ivec2(65, 0), 0).x, texelFetch(iChannel0, ivec2(65, 1), 0).x, texture(iChannel3, vec2(0.5)).x, 1.0); }"}]})";
  auto file =
      compositionFile(dict({{"nodes", array({dict({{"class", str("Shadertoy")}, {"program", str(program)}})})}}));
  Ref<QCComposition> composition = QCComposition::compositionWithData(xmlData(file.get()));
  ASSERT_TRUE(composition);
  Ref<QCRenderer> renderer = rendererFor(composition);
  ASSERT_TRUE(renderer);
  auto key = [](NSEventType type) {
    auto args = NSMutableDictionary::create();
    lp::InputEvent input;
    input.type = type;
    input.keyCode = kVK_ANSI_A;
    args->setObject(NSEvent::create(input, nullptr), std::string_view("QCRuntimeEventKey"));
    return Ref<NSDictionary>(args->copy());
  };
  const struct {
    Ref<NSDictionary> arguments;
    Color8 expected;
  } frames[] = {
      {nullptr, {0, 0, 0, 255}},
      {key(NSEventTypeKeyDown), {255, 255, 64, 255}},
      {nullptr, {255, 0, 64, 255}},
      {key(NSEventTypeKeyUp), {0, 0, 64, 255}},
      {key(NSEventTypeKeyDown), {255, 255, 128, 255}},
  };
  int n = 0;
  for (const auto& frame : frames) {
    ASSERT_TRUE(renderer->renderAtTime(n / 60.0, frame.arguments));
    EXPECT_TRUE(near(pixel(16, 16), frame.expected)) << "frame " << n;
    ++n;
  }
}

TEST_F(Renderer, AShadertoyCubeMapChannelTakesAStripOfSixFaces) {
  const char* program = R"({"renderpass": [{"name": "Image", "type": "image",
    "inputs": [{"ctype": "cubemap", "src": "/media/a/sky.png", "channel": 2}],
    "code": "void mainImage(out vec4 c, in vec2 p) { c = texture(iChannel2, p.x < 16.0 ? vec3(1, 0, 0) : vec3(0, 0, -1)); }"}]})";
  auto file = compositionFile(
      dict({{"nodes",
             array({dict({{"class", str("Shadertoy")}, {"identifier", str("shader")}, {"program", str(program)}})})},
            {"inputs", array({dict({{"key", str("iChannel2")}, {"port", str("shader.iChannel2")}})})}}));
  Ref<QCComposition> composition = QCComposition::compositionWithData(xmlData(file.get()));
  ASSERT_TRUE(composition);
  Ref<QCRenderer> renderer = rendererFor(composition);
  ASSERT_TRUE(renderer);
  ASSERT_TRUE(renderer->renderAtTime(0.0, nullptr));
  EXPECT_TRUE(near(pixel(8, 16), {0, 0, 0, 255}));  // nothing given yet
  // +X red, then green, blue, yellow, cyan, and -Z magenta.
  Ref<NSImage> strip = NSImage::createWithPixels(lp::RasterImage{
      6, 1, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255, 0, 255, 255, 255, 255, 0, 255, 255}});
  ASSERT_TRUE(renderer->setValue(strip, LP_STR("iChannel2")));
  ASSERT_TRUE(renderer->renderAtTime(1.0 / 60, nullptr));
  EXPECT_TRUE(near(pixel(8, 16), {255, 0, 0, 255}));
  EXPECT_TRUE(near(pixel(24, 16), {255, 0, 255, 255}));
}

TEST_F(Renderer, SetValueSnapshotsAMutableCollection) {
  Ref<QCRenderer> renderer = rendererForFixture("lua_mouse_clear.qtz");
  ASSERT_TRUE(renderer);
  auto nested = NSMutableArray::create();
  nested->addObject(NSNumber::numberWithInt(1));
  auto settings = NSMutableDictionary::create();
  settings->setObject(NSNumber::numberWithInt(1), std::string_view("a"));
  settings->setObject(nested, std::string_view("list"));
  ASSERT_TRUE(renderer->setValue(settings, LP_STR("settings")));

  // The caller changes its collections after handing them over.
  settings->setObject(NSNumber::numberWithInt(2), std::string_view("a"));
  nested->addObject(NSNumber::numberWithInt(2));

  Ref<NSObject> stored = renderer->valueForInputKey(LP_STR("settings"));
  ASSERT_NE(stored.get(), settings.get());
  EXPECT_FALSE(stored->isKindOfClass(NSMutableDictionary::classObject()));
  const auto* dict = lp::as<NSDictionary>(stored.get());
  EXPECT_EQ(lp::intValue(dict->objectForKey("a")), 1);
  EXPECT_FALSE(dict->objectForKey("list")->isKindOfClass(NSMutableArray::classObject()));
  EXPECT_EQ(lp::as<NSArray>(dict->objectForKey("list"))->count(), 1u);

  ASSERT_TRUE(renderer->renderAtTime(0.0, mouseAt(0, 0)));
  Ref<NSObject> echo = renderer->valueForOutputKey(LP_STR("echo"));
  EXPECT_EQ(lp::intValue(lp::as<NSDictionary>(echo.get())->objectForKey("a")), 1);
}

TEST_F(Renderer, PushingAnUnchangedCollectionAgainKeepsItsSnapshot) {
  Ref<QCRenderer> renderer = rendererForFixture("lua_mouse_clear.qtz");
  ASSERT_TRUE(renderer);
  auto inner = NSMutableDictionary::create();
  inner->setObject(NSNumber::numberWithInt(1), std::string_view("b"));
  auto settings = NSMutableDictionary::create();
  settings->setObject(inner, std::string_view("inner"));
  ASSERT_TRUE(renderer->setValue(settings, LP_STR("settings")));
  Ref<NSObject> first = renderer->valueForInputKey(LP_STR("settings"));
  ASSERT_TRUE(renderer->setValue(settings, LP_STR("settings")));
  EXPECT_EQ(renderer->valueForInputKey(LP_STR("settings")).get(), first.get());

  inner->setObject(NSNumber::numberWithInt(2), std::string_view("b"));
  ASSERT_TRUE(renderer->setValue(settings, LP_STR("settings")));
  Ref<NSObject> second = renderer->valueForInputKey(LP_STR("settings"));
  EXPECT_NE(second.get(), first.get());
  ASSERT_TRUE(renderer->renderAtTime(0.0, mouseAt(0, 0)));
  Ref<NSObject> echo = renderer->valueForOutputKey(LP_STR("echo"));
  const auto* echoed = lp::as<NSDictionary>(lp::as<NSDictionary>(echo.get())->objectForKey("inner"));
  ASSERT_NE(echoed, nullptr);
  EXPECT_EQ(lp::intValue(echoed->objectForKey("b")), 2);
}

// As the player pushes its window keys: one thread changes the collection
// under a lock (a top key and a nested one together), another pushes it
// under the same lock, and the main thread renders. Every snapshot, kept or
// fresh, holds the two keys of one change, and the last push the last.
TEST_F(Renderer, ACollectionChangedUnderTheLockItIsPushedUnderIsSeenWhole) {
  Ref<QCRenderer> renderer = rendererForFixture("lua_mouse_clear.qtz");
  ASSERT_TRUE(renderer);
  constexpr int kChanges = 2000;
  std::mutex lock;
  auto inner = NSMutableDictionary::create();
  auto settings = NSMutableDictionary::create();
  inner->setObject(NSNumber::numberWithInt(0), std::string_view("n"));
  settings->setObject(NSNumber::numberWithInt(0), std::string_view("n"));
  settings->setObject(inner, std::string_view("inner"));
  auto whole = [](const NSObject* value) {
    const auto* d = lp::as<NSDictionary>(value);
    const auto* nested = d ? lp::as<NSDictionary>(d->objectForKey("inner")) : nullptr;
    return nested && lp::intValue(d->objectForKey("n")) == lp::intValue(nested->objectForKey("n"));
  };

  ASSERT_TRUE(renderer->setValue(settings, LP_STR("settings")));
  std::atomic<bool> changing{true};
  std::atomic<int> torn{0}, tornEchoes{0};
  std::thread pusher([&] {
    int last = 0;
    bool after = false;  // a push that began after the last change
    while (!after) {
      after = !changing;
      {
        std::lock_guard held(lock);
        renderer->setValue(settings, LP_STR("settings"));
      }
      Ref<NSObject> stored = renderer->valueForInputKey(LP_STR("settings"));
      const int n = lp::intValue(lp::as<NSDictionary>(stored.get())->objectForKey("n"));
      if (!whole(stored) || n < last) ++torn;
      last = n;
    }
  });
  for (int i = 1; i <= kChanges; ++i) {
    {
      std::lock_guard held(lock);
      settings->setObject(NSNumber::numberWithInt(i), std::string_view("n"));
      inner->setObject(NSNumber::numberWithInt(i), std::string_view("n"));
    }
    std::this_thread::yield();
    // A script that overran its deadline on a loaded machine fails its
    // frame and echoes nothing; what it echoes otherwise is whole.
    if (i % 50 == 0 && renderer->renderAtTime(i / 60.0, mouseAt(0, 0))) {
      Ref<NSObject> echo = renderer->valueForOutputKey(LP_STR("echo"));
      if (!whole(echo)) ++tornEchoes;
    }
  }
  changing = false;
  pusher.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(tornEchoes, 0);
  Ref<NSObject> stored = renderer->valueForInputKey(LP_STR("settings"));
  EXPECT_EQ(lp::intValue(lp::as<NSDictionary>(stored.get())->objectForKey("n")), kChanges);
}

TEST_F(Renderer, InputsSetFromAnotherThreadWhileFramesRender) {
  Ref<QCRenderer> renderer = rendererForFixture("lua_mouse_clear.qtz");
  ASSERT_TRUE(renderer);
  std::atomic<bool> done{false};
  std::thread setter([&] {
    for (int i = 0; i <= 2000; ++i) {
      auto settings = NSMutableDictionary::create();
      settings->setObject(NSNumber::numberWithInt(i), std::string_view("i"));
      renderer->setValue(settings, LP_STR("settings"));
      renderer->setValue(NSNumber::numberWithDouble(i / 2000.0), LP_STR("blue"));
      lp::AutoreleaseScope pool;
      renderer->valueForOutputKey(LP_STR("echo"));
    }
    done = true;
  });
  int frames = 0;
  while (!done || frames < 3) {
    renderer->renderAtTime(frames / 60.0, mouseAt(0, 0));
    ++frames;
  }
  setter.join();
  ASSERT_TRUE(renderer->renderAtTime(1.0, mouseAt(0, 0)));
  EXPECT_TRUE(near(pixel(8, 8), {0, 0, 255, 255}));
  Ref<NSObject> echo = renderer->valueForOutputKey(LP_STR("echo"));
  EXPECT_EQ(lp::intValue(lp::as<NSDictionary>(echo.get())->objectForKey("i")), 2000);
}

TEST_F(Renderer, DrawsIntoTheFramebufferBoundWhenTheRenderBeginsAndLeavesItBound) {
  Ref<QCRenderer> renderer = rendererForFixture("lua_mouse_clear.qtz");
  ASSERT_TRUE(renderer);
  ASSERT_EQ(CGLSetCurrentContext(context_), kCGLNoError);
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glViewport(0, 0, 8, 8);

  ASSERT_TRUE(renderer->renderAtTime(0.0, mouseAt(1.0, 1.0)));

  GLint bound = 0, viewport[4] = {};
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(static_cast<GLuint>(bound), framebuffer);
  EXPECT_EQ(viewport[2], 8);
  std::uint8_t p[4] = {};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glReadPixels(7, 7, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  EXPECT_TRUE(near({p[0], p[1], p[2], p[3]}, {255, 255, 0, 255}));
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
}

TEST_F(Renderer, AFailingPatchIsReportedOnceAndTheRestOfTheFrameDraws) {
  auto file = compositionFile(dict(
      {{"nodes",
        array({dict({{"class", str("Clear")}, {"values", dict({{"color", array({num(0), num(1), num(0)})}})}}),
               dict({{"class", str("ISF")},
                     {"identifier", str("broken")},
                     {"source", str("/*{\"ISFVSN\": \"2\"}*/\nvoid main() { gl_FragColor = nonsense; }\n")}})})}}));
  Ref<QCComposition> composition = QCComposition::compositionWithData(xmlData(file.get()));
  ASSERT_TRUE(composition);
  Ref<QCRenderer> renderer = rendererFor(composition);
  ::testing::internal::CaptureStderr();
  bool answers[3];
  for (int i = 0; i < 3; ++i) answers[i] = renderer->renderAtTime(i / 60.0, nullptr);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(answers[0] || answers[1] || answers[2]);
  std::size_t reports = 0;
  for (std::size_t at = log.find("patch 'broken'"); at != std::string::npos; at = log.find("patch 'broken'", at + 1)) {
    ++reports;
  }
  EXPECT_EQ(reports, 1u) << log;
  EXPECT_NE(log.find("nonsense"), std::string::npos) << "the report carries the compiler's log: " << log;
  EXPECT_TRUE(near(pixel(10, 10), {0, 255, 0, 255}));
}

TEST_F(Renderer, TheDocumentedExampleBuildsAndRenders) {
  const char* source = std::getenv("LUMENPLAY_SOURCE_DIR");
  Ref<NSData> doc = NSData::dataWithContentsOfFile(std::string(source ? source : ".") + "/docs/composition-format.md");
  ASSERT_TRUE(doc);
  const std::string text(doc->view());
  const std::size_t begin = text.find("```xml\n");
  const std::size_t end = text.find("```", begin + 7);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::string xml = text.substr(begin + 7, end - begin - 7);
  Ref<QCComposition> composition = QCComposition::compositionWithData(NSData::dataWithBytes(xml.data(), xml.size()));
  ASSERT_TRUE(composition);
  EXPECT_TRUE(composition->inputKeys()->isEqual(array({str("rings"), str("background")})));
  Ref<QCRenderer> renderer = rendererFor(composition);
  EXPECT_TRUE(renderer->renderAtTime(0.5, nullptr));
}

TEST_F(Renderer, NoRendererWithoutAContextOrAComposition) {
  Ref<QCComposition> composition =
      QCComposition::compositionWithFile(NSString::create(fixturePath("isf_single_pass.qtz")));
  ASSERT_TRUE(composition);
  EXPECT_FALSE(QCRenderer::createWithCGLContext(nullptr, nullptr, nullptr, composition));
  EXPECT_FALSE(QCRenderer::createWithCGLContext(context_, nullptr, nullptr, nullptr));
}

}  // namespace

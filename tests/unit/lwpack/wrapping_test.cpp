// Shaders and scripts wrapped into compositions, checked on the bytes
// lwpack stores: built with QCComposition as the player builds them, their
// published ports read back, and rendered offscreen to see that the wiring
// does what it says.
#include <gtest/gtest.h>

#include "package/protocol_keys.h"
#include "platform/composer/qc_composition.h"
#include "platform/composer/qc_port_attributes.h"
#include "platform/composer/qc_renderer.h"
#include "platform/composer/sources/source_spec.h"
#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/value_conversions.h"
#include "tests/unit/composer/renderer_test_support.h"
#include "tests/unit/lwpack/lwpack_test_support.h"
#include "authoring/source_error.h"
#include "tools/lwpack/packager.h"

namespace {

using namespace lp::lwpack;
using lp::composer::testing::near;
using lp::lwpack::testing::ScratchFolder;

// Red comes from the input "red", green from "green", blue from "tint".
constexpr const char* kShader = R"(/*{
  "ISFVSN": "2",
  "INPUTS": [
    {"NAME": "red", "TYPE": "float", "DEFAULT": 0.0, "MIN": 0.0, "MAX": 1.0, "LABEL": "Red"},
    {"NAME": "green", "TYPE": "float", "DEFAULT": 0.0},
    {"NAME": "tint", "TYPE": "color", "DEFAULT": [0.0, 0.0, 1.0, 1.0]},
    {"NAME": "on", "TYPE": "bool", "DEFAULT": true},
    {"NAME": "spot", "TYPE": "point2D", "DEFAULT": [0.25, 0.75]},
    {"NAME": "mode", "TYPE": "long", "VALUES": [3, 5], "LABELS": ["Three", "Five"], "DEFAULT": 5}
  ]
}*/
void main() { gl_FragColor = vec4(red, green, tint.b, 1.0); }
)";

std::vector<std::string> strings(const NSArray* array) {
  std::vector<std::string> out;
  if (!array) return out;
  for (const auto& item : *array) out.push_back(lp::as<NSString>(item.get())->str());
  return out;
}

class Wrapping : public lp::composer::testing::RendererTest {
 protected:
  // The composition lwpack stores for these files, built as the player builds it.
  Ref<QCComposition> pack(const std::string& input, const std::string& script, bool protocol) {
    PackRequest request;
    request.input = input;
    request.script = script;
    request.protocol = protocol;
    request.output = folder_ / "Out.app";
    ComposedSource stored = composeSource(readSourceFiles(request), request);
    bytes_ = stored.bytes;
    Ref<QCComposition> composition = QCComposition::compositionWithData(NSData::dataWithVector(stored.bytes).get());
    EXPECT_TRUE(composition);
    return composition;
  }

  ScratchFolder folder_;
  std::vector<std::uint8_t> bytes_;
};

TEST_F(Wrapping, AShaderAlonePublishesItsInputsAndDrawsFromThem) {
  Ref<QCComposition> composition = pack(folder_.write("gen.fs", kShader), "", false);
  ASSERT_TRUE(composition);
  EXPECT_EQ(strings(composition->inputKeys()),
            (std::vector<std::string>{"red", "green", "tint", "on", "spot", "mode"}));
  EXPECT_EQ(strings(composition->outputKeys()), std::vector<std::string>{});
  EXPECT_EQ(strings(composition->protocols()), std::vector<std::string>{});

  NSDictionary* attributes = composition->inputAttributes();
  const auto* red = lp::as<NSDictionary>(attributes->objectForKey("red"));
  ASSERT_TRUE(red);
  EXPECT_TRUE(lp::as<NSString>(red->objectForKey(QCPortAttributeNameKey))->isEqualToString("Red"));
  EXPECT_TRUE(red->objectForKey(QCPortAttributeTypeKey)->isEqual(QCPortTypeNumber));
  EXPECT_EQ(lp::doubleValue(red->objectForKey(QCPortAttributeMaximumValueKey)), 1.0);
  const auto* mode = lp::as<NSDictionary>(attributes->objectForKey("mode"));
  EXPECT_TRUE(mode->objectForKey(QCPortAttributeTypeKey)->isEqual(QCPortTypeIndex));
  EXPECT_EQ(strings(lp::as<NSArray>(mode->objectForKey(QCPortAttributeMenuItemsKey))),
            (std::vector<std::string>{"Three", "Five"}));
  EXPECT_EQ(lp::intValue(mode->objectForKey(QCPortAttributeDefaultValueKey)), 1);
  EXPECT_TRUE(lp::as<NSDictionary>(attributes->objectForKey("spot"))
                  ->objectForKey(QCPortAttributeTypeKey)
                  ->isEqual(QCPortTypeStructure));

  Ref<QCRenderer> renderer = rendererFor(composition);
  ASSERT_TRUE(renderer);
  EXPECT_TRUE(renderer->setValue(NSNumber::numberWithDouble(0.2), LP_STR("red")));
  EXPECT_TRUE(renderer->setValue(NSNumber::numberWithDouble(0.5), LP_STR("green")));
  ASSERT_TRUE(renderer->renderAtTime(0.0, nullptr));
  EXPECT_TRUE(near(pixel(16, 16), {51, 128, 255, 255}));
}

TEST_F(Wrapping, AScriptBetweenKeepsTheParametersAndOverridesOnlyWhatItReturns) {
  const std::string shader = folder_.write("gen.fs", kShader);
  // The script sees every input and returns red only; green follows the
  // published input.
  const std::string script = folder_.write("s.lua",
                                           "function main(inputs, context)\n"
                                           "  return { red = 1.0 - inputs.red }\n"
                                           "end\n");
  Ref<QCComposition> alone = pack(shader, "", false);
  Ref<QCComposition> wrapped = pack(shader, script, false);
  ASSERT_TRUE(alone && wrapped);
  EXPECT_EQ(strings(wrapped->inputKeys()), strings(alone->inputKeys()));
  for (const auto& key : strings(alone->inputKeys())) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(wrapped->inputAttributes()->objectForKey(key)->isEqual(alone->inputAttributes()->objectForKey(key)))
        << wrapped->inputAttributes()->objectForKey(key)->descriptionString() << " vs "
        << alone->inputAttributes()->objectForKey(key)->descriptionString();
  }

  Ref<QCRenderer> renderer = rendererFor(wrapped);
  ASSERT_TRUE(renderer);
  EXPECT_TRUE(renderer->setValue(NSNumber::numberWithDouble(0.2), LP_STR("red")));
  EXPECT_TRUE(renderer->setValue(NSNumber::numberWithDouble(0.5), LP_STR("green")));
  ASSERT_TRUE(renderer->renderAtTime(0.0, nullptr));
  EXPECT_TRUE(near(pixel(16, 16), {204, 128, 255, 255}));
  // A later edit of a passed-through input reaches the shader.
  EXPECT_TRUE(renderer->setValue(NSNumber::numberWithDouble(1.0), LP_STR("green")));
  ASSERT_TRUE(renderer->renderAtTime(0.1, nullptr));
  EXPECT_TRUE(near(pixel(16, 16), {204, 255, 255, 255}));
}

TEST_F(Wrapping, TheProtocolPortsAreWiredToTheScript) {
  const std::string script = folder_.write("s.lua", R"(
function main(inputs, context)
  local win = inputs._protocolInput_NSWindow or {}
  local app = inputs._protocolInput_NSApplication or {}
  return {
    green = 1.0,
    _protocolOutput_NSWindow = { windowTitle = "w" .. math.floor(win.windowWidth or -1), windowLevel = 2 },
    _protocolOutput_NSApplication = { hideMouse = app.applicationDidHide == true },
  }
end
)");
  Ref<QCComposition> composition = pack(folder_.write("gen.fs", kShader), script, true);
  ASSERT_TRUE(composition);
  EXPECT_EQ(strings(composition->protocols()), std::vector<std::string>{"net.morvane.LumenweaveApplication"});
  EXPECT_EQ(strings(composition->inputKeys()),
            (std::vector<std::string>{"red", "green", "tint", "on", "spot", "mode", "_protocolInput_NSApplication",
                                      "_protocolInput_NSWindow"}));
  EXPECT_EQ(strings(composition->outputKeys()),
            (std::vector<std::string>{"_protocolOutput_NSWindow", "_protocolOutput_NSApplication"}));
  for (const char* key : {"_protocolInput_NSWindow", "_protocolOutput_NSApplication"}) {
    const auto* a = lp::as<NSDictionary>(composition->attributes()->objectForKey(key));
    ASSERT_TRUE(a) << key;
    EXPECT_TRUE(a->objectForKey(QCPortAttributeTypeKey)->isEqual(QCPortTypeStructure)) << key;
  }

  Ref<QCRenderer> renderer = rendererFor(composition);
  ASSERT_TRUE(renderer);
  auto window = NSMutableDictionary::create();
  window->setObject(NSNumber::numberWithFloat(640.0f), lp::protocol::windowWidth());
  auto application = NSMutableDictionary::create();
  application->setObject(kCFBooleanTrue, lp::protocol::applicationDidHide());
  EXPECT_TRUE(renderer->setValue(window, lp::protocol::windowInputPort()));
  EXPECT_TRUE(renderer->setValue(application, lp::protocol::applicationInputPort()));
  ASSERT_TRUE(renderer->renderAtTime(0.0, nullptr));

  const auto* winOut = lp::as<NSDictionary>(renderer->valueForOutputKey(lp::protocol::windowOutputPort()).get());
  const auto* appOut = lp::as<NSDictionary>(renderer->valueForOutputKey(lp::protocol::applicationOutputPort()).get());
  ASSERT_TRUE(winOut && appOut);
  EXPECT_EQ(lp::as<NSString>(winOut->objectForKey("windowTitle"))->str(), "w640");
  EXPECT_EQ(lp::intValue(winOut->objectForKey("windowLevel")), 2);
  EXPECT_TRUE(lp::boolValue(appOut->objectForKey("hideMouse")));
  EXPECT_TRUE(near(pixel(16, 16), {0, 255, 255, 255}));
}

TEST_F(Wrapping, AScriptAloneClearsWithItsClearColor) {
  struct Case {
    const char* value;
    lp::composer::testing::Color8 pixel;
  } cases[] = {
      {"color(1, 0, 0, 1)", {255, 0, 0, 255}},
      {"{0, 1, 0, 1}", {0, 255, 0, 255}},
      {"{r = 0, g = 0, b = 1, a = 1}", {0, 0, 255, 255}},
      {"{r = 1, g = 1, b = 0}", {255, 255, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string script = folder_.write(
        "clear.lua", std::string("function main(inputs, context) return { clearColor = ") + c.value + " } end\n");
    Ref<QCComposition> composition = pack("", script, false);
    ASSERT_TRUE(composition);
    EXPECT_EQ(strings(composition->inputKeys()), std::vector<std::string>{});
    Ref<QCRenderer> renderer = rendererFor(composition);
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(renderer->renderAtTime(0.0, nullptr));
    EXPECT_TRUE(near(pixel(3, 29), c.pixel));
  }
}

TEST_F(Wrapping, AnIsfShaderTakesItsVertexStageAndImagesAlong) {
  // The vertex stage hands the fragment stage a varying it needs; the image
  // comes from a file that is gone when the composition is built.
  folder_.write("shader/logo.vs",
                "varying vec2 where;\nvoid main() { isf_vertShaderInit(); where = isf_FragNormCoord; }\n");
  const std::string shader =
      folder_.write("shader/logo.fs",
                    "/*{\"ISFVSN\": \"2\", \"IMPORTED\": {\"logo\": {\"PATH\": \"images/orange.png\"}}}*/\n"
                    "varying vec2 where;\nvoid main() { gl_FragColor = IMG_NORM_PIXEL(logo, where); }\n");
  std::filesystem::create_directories(folder_.path() / "shader/images");
  std::filesystem::copy_file(lp::lwpack::testing::fixturePath("orange.png"), folder_ / "shader/images/orange.png");

  PackRequest request;
  request.input = shader;
  request.output = folder_ / "Out.app";
  const ComposedSource stored = composeSource(readSourceFiles(request), request);
  std::filesystem::remove_all(folder_.path() / "shader");

  Ref<QCComposition> composition = QCComposition::compositionWithData(NSData::dataWithVector(stored.bytes).get());
  ASSERT_TRUE(composition);
  Ref<QCRenderer> renderer = rendererFor(composition);
  ASSERT_TRUE(renderer);
  ASSERT_TRUE(renderer->renderAtTime(0.0, nullptr));
  EXPECT_TRUE(near(pixel(16, 16), {255, 128, 0, 255}));
}

TEST_F(Wrapping, ACompositionNamingFilesIsPackedWithTheirContents) {
  // A shader and a script by path, the shader's vertex stage and image
  // beside it: all gone by the time the stored composition is built.
  folder_.write("comp/shaders/logo.vs",
                "varying vec2 where;\nvoid main() { isf_vertShaderInit(); where = isf_FragNormCoord; }\n");
  folder_.write(
      "comp/shaders/logo.fs",
      "/*{\"ISFVSN\": \"2\", \"IMPORTED\": {\"logo\": {\"PATH\": \"orange.png\"}},\n"
      "  \"INPUTS\": [{\"NAME\": \"gain\", \"TYPE\": \"float\", \"DEFAULT\": 0.0}]}*/\n"
      "varying vec2 where;\nvoid main() { gl_FragColor = vec4(IMG_NORM_PIXEL(logo, where).rgb * gain, 1.0); }\n");
  std::filesystem::copy_file(lp::lwpack::testing::fixturePath("orange.png"), folder_ / "comp/shaders/orange.png");
  folder_.write("comp/drive.lua", "function main() return { gain = 1.0 } end\n");
  const std::string composition = folder_.write("comp/named.qtz", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>rootPatch</key><dict>
  <key>nodes</key><array>
    <dict><key>class</key><string>Lua</string><key>identifier</key><string>drive</string>
      <key>path</key><string>drive.lua</string>
      <key>outputPorts</key><array><dict><key>key</key><string>gain</string><key>type</key><string>number</string></dict></array></dict>
    <dict><key>class</key><string>Macro</string><key>identifier</key><string>group</string>
      <key>nodes</key><array><dict><key>class</key><string>ISF</string><key>identifier</key><string>logo</string>
        <key>path</key><string>../comp/shaders/logo.fs</string></dict></array>
      <key>inputs</key><array><dict><key>key</key><string>gain</string><key>port</key><string>logo.gain</string></dict></array></dict>
  </array>
  <key>connections</key><array><dict><key>from</key><string>drive.gain</string><key>to</key><string>group.gain</string></dict></array>
</dict></dict></plist>
)");
  PackRequest request;
  request.input = composition;
  request.output = folder_ / "Out.app";
  const ComposedSource stored = composeSource(readSourceFiles(request), request);
  std::filesystem::remove_all(folder_.path() / "comp");

  Ref<QCComposition> packed = QCComposition::compositionWithData(NSData::dataWithVector(stored.bytes).get());
  ASSERT_TRUE(packed);
  Ref<QCRenderer> renderer = rendererFor(packed);
  ASSERT_TRUE(renderer);
  ASSERT_TRUE(renderer->renderAtTime(0.0, nullptr));
  EXPECT_TRUE(near(pixel(16, 16), {255, 128, 0, 255}));
}

TEST_F(Wrapping, AShadertoyShaderPublishesTheChannelsItReads) {
  const std::string shader =
      folder_.write("toy.frag",
                    "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
                    "  fragColor = vec4(1.0, 0.0, 0.0, 1.0) + 0.0 * texture(iChannel2, fragCoord / iResolution.xy);\n"
                    "}\n");
  Ref<QCComposition> composition = pack(shader, "", false);
  ASSERT_TRUE(composition);
  EXPECT_EQ(strings(composition->inputKeys()), std::vector<std::string>{"iChannel2"});
  Ref<QCRenderer> renderer = rendererFor(composition);
  ASSERT_TRUE(renderer);
  ASSERT_TRUE(renderer->renderAtTime(0.0, nullptr));
  EXPECT_TRUE(near(pixel(16, 16), {255, 0, 0, 255}));
}

TEST(WrappingErrors, AreRefusedWithTheirCause) {
  ScratchFolder folder;
  const std::string shader = folder.write("gen.fs", kShader);
  struct Case {
    std::string input, script;
    const char* reason;
  } cases[] = {
      {shader, folder.write("syntax.lua", "function main(inputs)\n  return {\nend\n"), "syntax.lua:3:"},
      {shader, folder.write("nomain.lua", "local x = 1\n"), "main"},
      {shader, folder.write("raises.lua", "error('at the top')\nfunction main() end\n"), "at the top"},
      {"", folder.write("ends.lua", "function main() return {} end\nreturn 1\n"), "top-level return"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    PackRequest request;
    request.input = c.input;
    request.script = c.script;
    request.output = folder / "Out.app";
    try {
      composeSource(readSourceFiles(request), request);
      ADD_FAILURE() << "accepted";
    } catch (const SourceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

}  // namespace

TEST_F(Wrapping, AShadertoyProgramCarriesItsPicturesAndNamesWhatIsMissing) {
  // Buffer A on the left half, the shipped picture on the right; the third
  // channel names a picture the folder does not have.
  folder_.write("prog/image.glsl",
                "void mainImage(out vec4 c, in vec2 p)\n"
                "{ c = p.x < 16.0 ? texture(iChannel0, vec2(0.5)) : texture(iChannel1, vec2(0.5)) + "
                "texture(iChannel2, vec2(0.5)); }\n");
  folder_.write("prog/bufferA.glsl", "void mainImage(out vec4 c, in vec2 p) { c = vec4(0.0, 0.0, 1.0, 1.0); }\n");
  folder_.write("prog/channels.json",
                R"({"image": {"iChannel0": "bufferA", "iChannel1": "orange.png", "iChannel2": "gone.png"}})");
  std::filesystem::copy_file(lp::lwpack::testing::fixturePath("orange.png"), folder_ / "prog/orange.png");

  PackRequest request;
  request.input = folder_ / "prog";
  request.output = folder_ / "Out.app";
  const ComposedSource stored = composeSource(readSourceFiles(request), request);
  ASSERT_EQ(stored.warnings.size(), 1u);
  EXPECT_NE(stored.warnings[0].find("Image iChannel2 names gone.png"), std::string::npos) << stored.warnings[0];
  std::filesystem::remove_all(folder_.path() / "prog");

  Ref<QCComposition> composition = QCComposition::compositionWithData(NSData::dataWithVector(stored.bytes).get());
  ASSERT_TRUE(composition);
  EXPECT_EQ(strings(composition->inputKeys()), (std::vector<std::string>{"iChannel1", "iChannel2"}));
  Ref<QCRenderer> renderer = rendererFor(composition);
  ASSERT_TRUE(renderer);
  ASSERT_TRUE(renderer->renderAtTime(0.0, nullptr));
  EXPECT_TRUE(near(pixel(8, 16), {0, 0, 255, 255}));
  EXPECT_TRUE(near(pixel(24, 16), {255, 128, 0, 255}));

  // --input feeds the missing picture, and one of a buffer pass by its
  // pass's name.
  folder_.write("fed/image.glsl",
                "void mainImage(out vec4 c, in vec2 p)\n"
                "{ c = p.x < 16.0 ? texture(iChannel2, vec2(0.5)) : texture(iChannel0, vec2(0.5)); }\n");
  folder_.write("fed/bufferA.glsl", "void mainImage(out vec4 c, in vec2 p) { c = texture(iChannel1, vec2(0.5)); }\n");
  folder_.write(
      "fed/channels.json",
      R"({"image": {"iChannel0": "bufferA", "iChannel2": "gone.png"}, "bufferA": {"iChannel1": "gone.png"}})");
  request.input = folder_ / "fed";
  const std::string orange = lp::lwpack::testing::fixturePath("orange.png");
  for (const std::string& feed : {"iChannel2=image:" + orange, "BufferA.iChannel1=image:" + orange}) {
    auto parsed = lp::composer::parseInputFeed(feed);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    request.inputs.push_back(*parsed);
  }
  const ComposedSource fed = composeSource(readSourceFiles(request), request);
  Ref<QCComposition> fedComposition = QCComposition::compositionWithData(NSData::dataWithVector(fed.bytes).get());
  ASSERT_TRUE(fedComposition);
  Ref<QCRenderer> fedRenderer = rendererFor(fedComposition);
  ASSERT_TRUE(fedRenderer);
  ASSERT_TRUE(fedRenderer->renderAtTime(0.0, nullptr));
  EXPECT_TRUE(near(pixel(8, 16), {255, 128, 0, 255}));
  EXPECT_TRUE(near(pixel(24, 16), {255, 128, 0, 255}));
  request.inputs.clear();

  request.input = folder_.write("broken.json", R"({"renderpass": []})");
  try {
    (void)readSourceFiles(request);
    ADD_FAILURE() << "a program without an Image pass was taken";
  } catch (const SourceError& e) {
    EXPECT_NE(std::string(e.what()).find("no Image pass"), std::string::npos) << e.what();
  }
}

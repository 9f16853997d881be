// --input: sources packed with a shader, the files they name carried in the
// bundle, and the bundle playing them after the originals are gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/appkit/media/image_codec.h"
#include "platform/composer/qc_composition.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_url.h"
#include "tests/unit/composer/renderer_test_support.h"
#include "tests/unit/lwpack/lwpack_test_support.h"
#include "tools/lwpack/command_line.h"
#include "authoring/source_error.h"
#include "tools/lwpack/packager.h"
#include "tools/lwpack/stub_file.h"

namespace {

namespace fs = std::filesystem;
using namespace lp::lwpack;
using lp::composer::testing::near;
using lp::lwpack::testing::ScratchFolder;

constexpr const char* kFilter = R"(/*{"ISFVSN": "2", "INPUTS": [
  {"NAME": "inputImage", "TYPE": "image"}, {"NAME": "level", "TYPE": "float", "DEFAULT": 1.0}]}*/
void main() { gl_FragColor = vec4(IMG_THIS_NORM_PIXEL(inputImage).rgb * level, 1.0); }
)";

constexpr const char* kTransition = R"(/*{"ISFVSN": "2", "INPUTS": [
  {"NAME": "startImage", "TYPE": "image"}, {"NAME": "endImage", "TYPE": "image"},
  {"NAME": "progress", "TYPE": "float", "DEFAULT": 0.0}]}*/
void main() { gl_FragColor = mix(IMG_THIS_NORM_PIXEL(startImage), IMG_THIS_NORM_PIXEL(endImage), progress); }
)";

std::string writeImage(const ScratchFolder& folder, const std::string& name, int r, int g, int b) {
  lp::RasterImage image{4, 4, {}};
  for (int i = 0; i < 16; ++i) image.rgba.insert(image.rgba.end(), {uint8_t(r), uint8_t(g), uint8_t(b), 255});
  const std::vector<uint8_t> bytes = lp::encodeTiff(image).value();
  return folder.write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

class InputFeeds : public lp::composer::testing::RendererTest {
 protected:
  PackRequest request(const std::string& shader, std::vector<std::string> inputs) {
    std::vector<std::string> args = {shader, "-o", folder_ / "Out.app", "--player", player_};
    for (const std::string& input : inputs) {
      args.push_back("--input");
      args.push_back(input);
    }
    return parseCommandLine(args).pack;
  }

  // The packed bundle's composition, playing from its Resources as the
  // player plays it.
  Ref<QCRenderer> play(const std::string& bundle) {
    const std::vector<std::uint8_t> bytes = readStubComposition(bundle);
    composition_ = QCComposition::compositionWithData(NSData::dataWithVector(bytes).get());
    EXPECT_TRUE(composition_);
    if (!composition_) return nullptr;
    Ref<QCRenderer> renderer = rendererFor(composition_);
    auto options = NSMutableDictionary::create();
    options->setObject(NSURL::fileURLWithPath(bundle + "/" + std::string(kStubRelativePath)),
                       std::string_view("compositionURL"));
    renderer->patch()->userInfo()->setObject(options, std::string_view(".options"));
    return renderer;
  }

  ScratchFolder folder_;
  // A stand-in player: lwpack packs only a program.
  std::string player_ = [this] {
    const std::string path = folder_.write("player", "#!/bin/sh\n");
    std::filesystem::permissions(path, std::filesystem::perms(0755));
    return path;
  }();
  Ref<QCComposition> composition_;
};

TEST_F(InputFeeds, AnImageTravelsInTheBundleAndPlaysWhenTheOriginalIsGone) {
  const std::string start = writeImage(folder_, "start.tiff", 255, 0, 0);
  const std::string end = writeImage(folder_, "media/end.tiff", 0, 0, 255);
  const PackReport report =
      pack(request(folder_.write("fade.fs", kTransition), {"startImage=image:" + start, "endImage=image:" + end}));
  EXPECT_TRUE(report.warnings.empty());
  const std::string bundle = folder_ / "Out.app";
  EXPECT_TRUE(fs::is_regular_file(bundle + "/Contents/Resources/inputs/startImage/start.tiff"));
  EXPECT_TRUE(fs::is_regular_file(bundle + "/Contents/Resources/inputs/endImage/end.tiff"));
  fs::remove(start);
  fs::remove(end);

  Ref<QCRenderer> renderer = play(bundle);
  ASSERT_TRUE(renderer);
  EXPECT_TRUE(renderer->setValue(NSNumber::numberWithDouble(0.25), LP_STR("progress")));
  ASSERT_TRUE(renderer->renderAtTime(0.0, nullptr));
  EXPECT_TRUE(near(pixel(16, 16), {191, 0, 64, 255}));
}

TEST_F(InputFeeds, ACompositionsOwnSourceFilesTravelInTheBundleToo) {
  const std::string picture = writeImage(folder_, "art/pic.tiff", 0, 255, 0);
  const std::string composition = folder_.write("fed.qtz", std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>rootPatch</key><dict>
<key>nodes</key><array>
  <dict><key>class</key><string>ImageFile</string><key>identifier</key><string>art</string>
        <key>path</key><string>art/pic.tiff</string></dict>
  <dict><key>class</key><string>ISF</string><key>identifier</key><string>shader</string>
        <key>source</key><string>)") + kFilter + R"(</string></dict>
</array>
<key>connections</key><array><dict><key>from</key><string>art.image</string><key>to</key><string>shader.inputImage</string></dict></array>
</dict></dict></plist>
)");
  pack(request(composition, {}));
  const std::string bundle = folder_ / "Out.app";
  EXPECT_TRUE(fs::is_regular_file(bundle + "/Contents/Resources/inputs/art/pic.tiff"));
  fs::remove(picture);
  Ref<QCRenderer> renderer = play(bundle);
  ASSERT_TRUE(renderer);
  ASSERT_TRUE(renderer->renderAtTime(0.0, nullptr));
  EXPECT_TRUE(near(pixel(16, 16), {0, 255, 0, 255}));
}

TEST_F(InputFeeds, AFilterLeftUnfedIsPackedWithAWarningNamingTheInput) {
  const PackReport report = pack(request(folder_.write("filter.fs", kFilter), {}));
  ASSERT_EQ(report.warnings.size(), 1u);
  EXPECT_NE(report.warnings[0].find("\"inputImage\""), std::string::npos) << report.warnings[0];
}

TEST_F(InputFeeds, WhatCannotBeFedIsRefusedInOneLineNamingTheInput) {
  const std::string filter = folder_.write("filter.fs", kFilter);
  const std::string image = writeImage(folder_, "red.tiff", 255, 0, 0);
  const std::string notAnImage = folder_.write("notes.png", "just words");
  const std::string empty = folder_.write("clip.mp4", "");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"nothing=image:" + image}, "\"nothing\""},
      {{"level=image:" + image}, "the input \"level\" takes a number, not an image"},
      {{"inputImage=image:" + folder_ / "missing.png"}, "--input inputImage: no file at"},
      {{"inputImage=image:" + notAnImage}, "--input inputImage: " + notAnImage + " is no image"},
      {{"inputImage=image:" + image, "inputImage=camera"}, "--input inputImage is given twice"},
      {{"inputImage=video:" + empty}, "--input inputImage: " + empty + " is no video the player plays"},
      {{"inputImage=video:" + notAnImage}, "is no video the player plays (no picture in it decodes)"},
      {{"inputImage=picture:" + image}, "is no source"},
  };
  for (const auto& [inputs, expected] : cases) {
    try {
      pack(request(filter, inputs));
      ADD_FAILURE() << expected << ": packed";
    } catch (const SourceError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(expected), std::string::npos) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
    EXPECT_FALSE(fs::exists(folder_ / "Out.app")) << expected;
  }
}

}  // namespace

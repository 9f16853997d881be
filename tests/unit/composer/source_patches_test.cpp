// The source patches feeding shaders' image inputs, and the SOURCE
// language that command lines use to wire them into a composition.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/appkit/media/image_codec.h"
#include "platform/composer/qc_composition.h"
#include "platform/composer/sources/source_spec.h"
#include "platform/foundation/ns_url.h"
#include "platform/foundation/value_conversions.h"
#include "tests/unit/composer/composition_test_support.h"
#include "tests/unit/composer/renderer_test_support.h"

namespace {

using namespace lp::composer;
using namespace lp::composer::testing;
namespace fs = std::filesystem;

constexpr const char* kFilter = R"(/*{"ISFVSN": "2", "INPUTS": [
  {"NAME": "inputImage", "TYPE": "image"}, {"NAME": "gain", "TYPE": "float", "DEFAULT": 1.0}]}*/
void main() { gl_FragColor = vec4(IMG_THIS_NORM_PIXEL(inputImage).rgb * gain, 1.0); }
)";

// A published filter: inputImage and gain published under their names.
Ref<NSObject> filterComposition() {
  return compositionFile(dict({
      {"nodes", array({dict({{"class", str("ISF")}, {"identifier", str("shader")}, {"source", str(kFilter)}})})},
      {"inputs", array({dict({{"key", str("inputImage")}, {"port", str("shader.inputImage")}}),
                        dict({{"key", str("gain")}, {"port", str("shader.gain")}})})},
  }));
}

// A TIFF of one colour, left half `left` and right half `right`.
std::string writeImage(const fs::path& path, Color8 left, Color8 right) {
  lp::RasterImage image{8, 8, {}};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const Color8 c = x < 4 ? left : right;
      image.rgba.insert(image.rgba.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), uint8_t(c.a)});
    }
  }
  const std::vector<uint8_t> bytes = lp::encodeTiff(image).value();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path.string();
}

TEST(SourceSpec, ReadsEachKindAndRefusesTheRest) {
  struct Case {
    const char* text;
    SourceSpec::Kind kind;
    const char* path;
    const char* format;
    const char* device;
  };
  const Case cases[] = {
      {"image:a.png", SourceSpec::Kind::Image, "a.png", "", ""},
      {"image:/x/y:z.png", SourceSpec::Kind::Image, "/x/y:z.png", "", ""},
      {"video:clip.mp4", SourceSpec::Kind::Video, "clip.mp4", "", ""},
      {"camera", SourceSpec::Kind::Camera, "", "v4l2", "/dev/video0"},
      {"camera:/dev/video2", SourceSpec::Kind::Camera, "", "v4l2", "/dev/video2"},
      {"camera:video1", SourceSpec::Kind::Camera, "", "v4l2", "/dev/video1"},
      {"camera:lavfi:testsrc=size=64x64:rate=30", SourceSpec::Kind::Camera, "", "lavfi", "testsrc=size=64x64:rate=30"},
  };
  for (const Case& c : cases) {
    auto parsed = parseSourceSpec(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->kind, c.kind) << c.text;
    EXPECT_EQ(parsed->path, c.path) << c.text;
    EXPECT_EQ(parsed->cameraFormat, c.format) << c.text;
    EXPECT_EQ(parsed->cameraDevice, c.device) << c.text;
  }
  for (const char* refused : {"image:", "video", "picture:a.png", "", "camera:x11grab::0", "camera:lavfi:"}) {
    auto parsed = parseSourceSpec(refused);
    ASSERT_FALSE(parsed) << refused;
    EXPECT_EQ(parsed.error().find('\n'), std::string::npos) << refused;
  }
  auto feed = parseInputFeed("BufferA.iChannel0=image:x.png");
  ASSERT_TRUE(feed) << feed.error();
  EXPECT_EQ(feed->input, "BufferA.iChannel0");
  EXPECT_FALSE(parseInputFeed("=image:x.png"));
  EXPECT_FALSE(parseInputFeed("inputImage"));
}

class SourcePatches : public RendererTest {
 protected:
  Ref<QCRenderer> fed(const std::string& source, std::string* error = nullptr) {
    auto feed = parseInputFeed("inputImage=" + source);
    EXPECT_TRUE(feed) << feed.error();
    const Ref<NSObject> file = filterComposition();
    auto top = feedInput(lp::as<NSDictionary>(file.get()), feed.value());
    if (!top) {
      if (error) *error = top.error();
      return nullptr;
    }
    composition_ = QCComposition::compositionWithDictionary(top.value());
    return composition_ ? rendererFor(composition_) : nullptr;
  }

  fs::path folder_ = [] {
    fs::path p = fs::temp_directory_path() / ("lp-sources-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  Ref<QCComposition> composition_;

  void TearDown() override {
    fs::remove_all(folder_);
    RendererTest::TearDown();
  }
};

TEST_F(SourcePatches, AnImageFileFeedsAFilterAndLeavesThePanelTheOtherInputs) {
  const std::string image = writeImage(folder_ / "halves.tiff", {255, 0, 0, 255}, {0, 0, 255, 255});
  Ref<QCRenderer> renderer = fed("image:" + image);
  ASSERT_TRUE(renderer);
  // The fed input is no longer published; the others stay.
  EXPECT_FALSE(composition_->inputAttributes()->objectForKey("inputImage"));
  EXPECT_TRUE(composition_->inputAttributes()->objectForKey("gain"));
  ASSERT_TRUE(renderer->renderAtTime(0.0, nullptr));
  EXPECT_TRUE(near(pixel(4, 16), {255, 0, 0, 255}));
  EXPECT_TRUE(near(pixel(28, 16), {0, 0, 255, 255}));
  EXPECT_TRUE(renderer->setValue(NSNumber::numberWithDouble(0.5), LP_STR("gain")));
  ASSERT_TRUE(renderer->renderAtTime(0.1, nullptr));
  EXPECT_TRUE(near(pixel(4, 16), {128, 0, 0, 255}));
}

TEST_F(SourcePatches, ARelativeFileIsFoundBesideTheCompositionAsThePlayerReportsIt) {
  writeImage(folder_ / "halves.tiff", {0, 255, 0, 255}, {0, 255, 0, 255});
  Ref<QCRenderer> renderer = fed("image:halves.tiff");
  ASSERT_TRUE(renderer);
  auto options = NSMutableDictionary::create();
  options->setObject(NSURL::fileURLWithPath((folder_ / ".stub.qtz").string()), std::string_view("compositionURL"));
  renderer->patch()->userInfo()->setObject(options, std::string_view(".options"));
  ASSERT_TRUE(renderer->renderAtTime(0.0, nullptr));
  EXPECT_TRUE(near(pixel(16, 16), {0, 255, 0, 255}));
}

TEST_F(SourcePatches, AMissingOrDamagedImagePlaysBlackAndTheRestGoesOn) {
  std::ofstream(folder_ / "damaged.png") << "\x89PNG\r\n\x1a\nnot really";
  for (const std::string& file : {(folder_ / "missing.png").string(), (folder_ / "damaged.png").string()}) {
    Ref<QCRenderer> renderer = fed("image:" + file);
    ASSERT_TRUE(renderer) << file;
    EXPECT_TRUE(renderer->renderAtTime(0.0, nullptr)) << file;
    EXPECT_TRUE(near(pixel(16, 16), {0, 0, 0, 255})) << file;
    EXPECT_TRUE(renderer->renderAtTime(0.1, nullptr)) << file;
  }
}

TEST(FeedInput, RefusesWhatCannotBeFedNamingTheInput) {
  const Ref<NSObject> file = filterComposition();
  const auto* top = lp::as<NSDictionary>(file.get());
  const std::pair<const char*, const char*> cases[] = {
      {"nothing=image:a.png", "no input \"nothing\""},
      {"gain=image:a.png", "the input \"gain\" takes a number, not an image"},
      {"shader.gain=image:a.png", "the input \"shader.gain\" takes a number"},
      {"other.inputImage=image:a.png", "no input \"other.inputImage\""},
  };
  for (const auto& [text, expected] : cases) {
    auto fed = feedInput(top, parseInputFeed(text).value());
    ASSERT_FALSE(fed) << text;
    EXPECT_NE(fed.error().find(expected), std::string::npos) << fed.error();
  }
  // A patch's input that a published input drives is taken over from it.
  auto fed = feedInput(top, parseInputFeed("shader.inputImage=image:a.png").value());
  ASSERT_TRUE(fed) << fed.error();
  Ref<QCComposition> composition = QCComposition::compositionWithDictionary(fed.value());
  ASSERT_TRUE(composition);
  EXPECT_TRUE(composition->inputAttributes()->objectForKey("inputImage"));
}

}  // namespace

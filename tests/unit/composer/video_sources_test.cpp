// The VideoFile and Camera sources on clips and stand-ins the tests make:
// the right picture at the right render time, looping, pausing, seeking;
// damaged and missing files; a camera that is missing and then appears.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/appkit/media/image_codec.h"
#include "platform/composer/qc_composition.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_url.h"
#include "platform/foundation/value_conversions.h"
#include "tests/unit/composer/composition_test_support.h"
#include "tests/unit/composer/renderer_test_support.h"
#include "tests/unit/composer/test_clips.h"

namespace {

using namespace lp::composer::testing;
namespace fs = std::filesystem;

constexpr const char* kFilter = R"(/*{"ISFVSN": "2", "INPUTS": [{"NAME": "inputImage", "TYPE": "image"}]}*/
void main() { gl_FragColor = vec4(IMG_THIS_NORM_PIXEL(inputImage).rgb, 1.0); }
)";

// The same as a Shadertoy shader, whose channel turns the picture upright.
constexpr const char* kShadertoyFilter =
    "void mainImage(out vec4 c, in vec2 p) { c = vec4(texture(iChannel0, p / iResolution.xy).rgb, 1.0); }";

// A source patch entry feeding the filter (or the Shadertoy one), its
// inputs published.
Ref<NSObject> fedFilter(Ref<NSObject> source, std::initializer_list<const char*> published = {},
                        bool shadertoy = false) {
  auto inputs = NSMutableArray::create();
  for (const char* key : published) {
    inputs->addObject(dict({{"key", str(key)}, {"port", str(std::string("source.") + key)}}));
  }
  Ref<NSObject> shader = dict({{"class", str(shadertoy ? "Shadertoy" : "ISF")},
                               {"identifier", str("shader")},
                               {"source", str(shadertoy ? kShadertoyFilter : kFilter)}});
  return compositionFile(dict({
      {"nodes", array({source, shader})},
      {"connections", array({wire("source.image", shadertoy ? "shader.iChannel0" : "shader.inputImage")})},
      {"inputs", inputs->copy()},
  }));
}

class VideoSources : public RendererTest {
 protected:
  static constexpr int kFrames = 10;
  static constexpr int kFps = 10;

  void SetUp() override {
    RendererTest::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(folder_);
    clip_ = (folder_ / "colours.mp4").string();
    if (!lp::test::makeClip(clip_, kFrames, kFps)) GTEST_SKIP() << "the ffmpeg command cannot make a test clip";
  }
  void TearDown() override {
    renderer_ = nullptr;
    fs::remove_all(folder_);
    RendererTest::TearDown();
  }

  void play(Ref<NSObject> file) {
    Ref<QCComposition> composition = QCComposition::compositionWithData(xmlData(file.get()));
    ASSERT_TRUE(composition);
    renderer_ = rendererFor(composition);
    ASSERT_TRUE(renderer_);
  }

  int shownAt(double time) {
    EXPECT_TRUE(renderer_->renderAtTime(time, nullptr));
    const Color8 c = pixel(16, 16);
    return lp::test::clipFrameOf(c.r, c.g, c.b, kFrames);
  }

  // Renders at `time` until `frame` shows, the decoder being free to take
  // its time (older pictures may show while it catches up); then checks
  // that it stays (the time is not moving, so no later picture may come).
  ::testing::AssertionResult showsAt(double time, int frame) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int shown = -2;
    while ((shown = shownAt(time)) != frame && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (shown != frame) {
      return ::testing::AssertionFailure() << "at " << time << " s frame " << shown << " shows, not " << frame;
    }
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if ((shown = shownAt(time)) != frame) {
        return ::testing::AssertionFailure() << "at " << time << " s frame " << shown << " replaced " << frame;
      }
    }
    return ::testing::AssertionSuccess();
  }

  fs::path folder_ = fs::temp_directory_path() / ("lp-video-" + std::to_string(::getpid()));
  std::string clip_;
  Ref<QCRenderer> renderer_;
};

TEST_F(VideoSources, AClipShowsEachPictureAtItsTimeAndLoops) {
  play(fedFilter(dict({{"class", str("VideoFile")}, {"identifier", str("source")}, {"path", str(clip_)}})));
  EXPECT_TRUE(showsAt(0.0, 0));
  EXPECT_TRUE(showsAt(0.05, 0));
  EXPECT_TRUE(showsAt(0.1, 1));
  EXPECT_TRUE(showsAt(0.35, 3));
  EXPECT_TRUE(showsAt(0.95, 9));
  // Around again: a second of clip later the first picture is back.
  EXPECT_TRUE(showsAt(1.02, 0));
  EXPECT_TRUE(showsAt(1.25, 2));
}

TEST_F(VideoSources, AShadertoyChannelShowsEachNewPicture) {
  play(fedFilter(dict({{"class", str("VideoFile")}, {"identifier", str("source")}, {"path", str(clip_)}}), {}, true));
  EXPECT_TRUE(showsAt(0.0, 0));
  EXPECT_TRUE(showsAt(0.1, 1));
  EXPECT_TRUE(showsAt(0.35, 3));
}

TEST_F(VideoSources, PlayingRateAndPositionSteerTheClip) {
  play(fedFilter(dict({{"class", str("VideoFile")}, {"identifier", str("source")}, {"path", str(clip_)}}),
                 {"playing", "rate", "position"}));
  EXPECT_TRUE(showsAt(0.0, 0));
  EXPECT_TRUE(showsAt(0.2, 2));
  // Paused, the picture stays while the render time goes on.
  ASSERT_TRUE(renderer_->setValue(kCFBooleanFalse, LP_STR("playing")));
  EXPECT_TRUE(showsAt(0.5, 2));
  EXPECT_TRUE(showsAt(3.0, 2));
  ASSERT_TRUE(renderer_->setValue(kCFBooleanTrue, LP_STR("playing")));
  EXPECT_TRUE(showsAt(3.1, 3));
  // Twice as fast: 0.1 s of render time is two pictures.
  ASSERT_TRUE(renderer_->setValue(NSNumber::numberWithDouble(2.0), LP_STR("rate")));
  EXPECT_TRUE(showsAt(3.2, 5));
  ASSERT_TRUE(renderer_->setValue(NSNumber::numberWithDouble(1.0), LP_STR("rate")));
  // A position seeks there, and the clip goes on from it.
  ASSERT_TRUE(renderer_->setValue(NSNumber::numberWithDouble(0.7), LP_STR("position")));
  EXPECT_TRUE(showsAt(3.2, 7));
  EXPECT_TRUE(showsAt(3.3, 8));
}

TEST_F(VideoSources, AnImageInputGivenAMovieFilePlaysIt) {
  play(compositionFile(dict({
      {"nodes", array({dict({{"class", str("ISF")}, {"identifier", str("shader")}, {"source", str(kFilter)}})})},
      {"inputs", array({dict({{"key", str("picture")}, {"port", str("shader.inputImage")}})})},
  })));
  ASSERT_TRUE(renderer_->setValue(NSURL::fileURLWithPath(clip_), LP_STR("picture")));
  EXPECT_TRUE(showsAt(0.0, 0));
  EXPECT_TRUE(showsAt(0.35, 3));
  EXPECT_TRUE(showsAt(1.15, 1));
}

TEST_F(VideoSources, AClipThatDoesNotLoopStaysOnItsLastPicture) {
  play(fedFilter(dict({{"class", str("VideoFile")},
                       {"identifier", str("source")},
                       {"path", str(clip_)},
                       {"loop", lp::composer::testing::num(0)}})));
  EXPECT_TRUE(showsAt(0.0, 0));
  EXPECT_TRUE(showsAt(0.95, 9));
  EXPECT_TRUE(showsAt(1.5, 9));
}

TEST_F(VideoSources, ADamagedOrMissingClipIsOneLineAndPlaysBlack) {
  // The clip cut short (its index goes with its end), and a clip of noise.
  {
    std::ifstream in(clip_, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(folder_ / "cut.mp4", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    std::string noise(bytes.size(), '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919) >> 3);
    std::ofstream(folder_ / "noise.mp4", std::ios::binary) << bytes.substr(0, 64) + noise;
    // Its pictures garbled, its index whole: what decodes shows, the rest
    // is passed over.
    std::string garbled = bytes;
    for (std::size_t i = garbled.size() / 4; i < garbled.size() / 2; ++i) garbled[i] = noise[i];
    std::ofstream(folder_ / "garbled.mp4", std::ios::binary) << garbled;
  }
  for (const char* name : {"cut.mp4", "noise.mp4", "missing.mp4", "garbled.mp4"}) {
    const std::string path = (folder_ / name).string();
    play(fedFilter(dict({{"class", str("VideoFile")}, {"identifier", str("source")}, {"path", str(path)}})));
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 40; ++i) {
      EXPECT_TRUE(renderer_->renderAtTime(i / 60.0, nullptr)) << name;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    renderer_ = nullptr;  // stops the reader, so that what it says is said
    const std::string log = ::testing::internal::GetCapturedStderr();
    if (std::string(name) != "garbled.mp4") {
      EXPECT_TRUE(near(pixel(16, 16), {0, 0, 0, 255}, 12)) << name;
    }
    std::size_t lines = 0;
    for (std::size_t at = log.find("VideoFile: "); at != std::string::npos; at = log.find("VideoFile: ", at + 1)) {
      ++lines;
    }
    EXPECT_LE(lines, 1u) << name << ": " << log;
    if (std::string(name) == "missing.mp4") {
      EXPECT_EQ(lines, 1u) << log;
    }
  }
}

TEST_F(VideoSources, ACameraStandInShowsItsNewestPicture) {
  play(fedFilter(dict({{"class", str("Camera")},
                       {"identifier", str("source")},
                       {"format", str("lavfi")},
                       {"device", str("color=c=0x20C040:size=32x32:rate=30")}})));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  double t = 0.0;
  while (!near(pixel(16, 16), {0x20, 0xC0, 0x40, 255}, 10) && std::chrono::steady_clock::now() < giveUp) {
    EXPECT_TRUE(renderer_->renderAtTime(t += 1.0 / 60.0, nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(near(pixel(16, 16), {0x20, 0xC0, 0x40, 255}, 10));
}

TEST_F(VideoSources, AMissingCameraIsSaidOnceAndPickedUpWhenItAppears) {
  // lavfi's movie source stands in for a device: it opens only once its
  // file is there.
  const fs::path picture = folder_ / "camera.tiff";
  play(fedFilter(dict({{"class", str("Camera")},
                       {"identifier", str("source")},
                       {"format", str("lavfi")},
                       {"device", str("movie=" + picture.string() + ":loop=0,setpts=N/30/TB")}})));
  ::testing::internal::CaptureStderr();
  double t = 0.0;
  for (int i = 0; i < 30; ++i) {
    EXPECT_TRUE(renderer_->renderAtTime(t += 1.0 / 60.0, nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(near(pixel(16, 16), {0, 0, 0, 255}));
  lp::RasterImage image{8, 8, {}};
  for (int i = 0; i < 64; ++i) image.rgba.insert(image.rgba.end(), {200, 40, 90, 255});
  const std::vector<uint8_t> tiff = lp::encodeTiff(image).value();
  std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(tiff.data()), tiff.size());
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!near(pixel(16, 16), {200, 40, 90, 255}, 10) && std::chrono::steady_clock::now() < giveUp) {
    EXPECT_TRUE(renderer_->renderAtTime(t += 1.0 / 60.0, nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(near(pixel(16, 16), {200, 40, 90, 255}, 10));
  renderer_ = nullptr;
  const std::string log = ::testing::internal::GetCapturedStderr();
  std::size_t lines = 0;
  for (std::size_t at = log.find("Camera: "); at != std::string::npos; at = log.find("Camera: ", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
}

}  // namespace

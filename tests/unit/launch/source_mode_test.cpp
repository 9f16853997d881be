// An author's source played in the player as lumenplay FILE --watch plays
// it: saving a new version reloads it in the running player (the new
// picture, the clock going on, an input's value kept), and a version that
// does not compile shows its compiler messages over the window until a
// good one replaces it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "authoring/source_request.h"
#include "controller/error_overlay.h"
#include "launch/source_mode.h"
#include "package/stub_reader.h"
#include "platform/backends/headless/headless_gl_service.h"
#include "platform/composer/composer_log.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_run_loop.h"
#include "platform/foundation/value_conversions.h"
#include "tests/unit/controller/controller_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace lp::launch;

// Red from the published input, green as written, blue a tenth of the
// render time.
std::string shader(const char* green, const char* extra = "") {
  return std::string(
             "/*{\"INPUTS\": [{\"NAME\": \"level\", \"TYPE\": \"float\", \"DEFAULT\": 0.2}]}*/\n"
             "void main() {\n"
             "  gl_FragColor = vec4(level, ") +
         green + ", TIME / 10.0, 1.0);\n" + extra + "}\n";
}

struct Rgb {
  int r, g, b;
};

class SourceMode : public lp::test::ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    source_ = (root / "shader.fs").string();
    save(shader("0.0"));
  }
  void TearDown() override {
    watcher_.reset();
    lp::composer::setPatchFailureListener({});
    lp::controller::setErrorOverlayText({});
    lp::stub::playSourceInsteadOfStub(nullptr, nullptr);
    ControllerTest::TearDown();
  }

  void save(const std::string& text) { std::ofstream(source_, std::ios::trunc) << text; }

  // Plays the source (by default the shader) as the player does outside a
  // bundle, watching it.
  RunnerController* playWatched(const std::string& input = {}) {
    lp::authoring::SourceRequest request;
    request.input = input.empty() ? source_ : input;
    const PlayableSource playable = composeForWatching(request);
    writeBundle(lp::test::clearComposition(false));  // the interface file; the source replaces its stub
    lp::stub::playSourceInsteadOfStub(NSString::create(playable.path), playable.bytes);
    showFailuresOverWindow();
    watcher_ = watchSource(request, playable, 0.05);
    RunnerController* c = startPlayer();
    stopLink();
    return c;
  }

  // Turns the main run loop until the renderer was replaced.
  bool waitForReload(const QCRenderer* old) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (controller->renderer.get() == old && std::chrono::steady_clock::now() < end) {
      NSRunLoop::mainRunLoop()->runOnce(0.05);
    }
    stopLink();  // the reload set the link going again
    return controller->renderer.get() != old;
  }

  Rgb pixelAt(int x, int y) const {
    const std::uint32_t p = lp::headless::readPresentedPixels(controller->cgl_ctx).at(x, y);
    return {int(p >> 24), int((p >> 16) & 0xff), int((p >> 8) & 0xff)};
  }

  std::string source_;
  std::unique_ptr<SourceWatcher> watcher_;
};

::testing::AssertionResult near(Rgb a, Rgb e) {
  if (std::abs(a.r - e.r) <= 3 && std::abs(a.g - e.g) <= 3 && std::abs(a.b - e.b) <= 3) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "(" << a.r << ", " << a.g << ", " << a.b << ") is not (" << e.r << ", " << e.g
                                       << ", " << e.b << ")";
}

TEST_F(SourceMode, ASaveReloadsKeepingTheClockAndTheInputs) {
  RunnerController* c = playWatched();
  ASSERT_TRUE(c && c->renderer);
  renderFrame(stamp(1000));  // the clock starts here
  ASSERT_TRUE(c->renderer->setValue(NSNumber::numberWithDouble(0.6), NSString::create("level")));
  renderFrame(stamp(3000));
  EXPECT_TRUE(near(pixelAt(100, 100), {153, 0, 51}));

  QCRenderer* before = c->renderer.get();
  save(shader("1.0"));
  ASSERT_TRUE(waitForReload(before)) << "no reload after the save";
  renderFrame(stamp(5000));
  // The new green, the edited level, and four seconds since the start.
  EXPECT_TRUE(near(pixelAt(100, 100), {153, 255, 102}));
  EXPECT_EQ(lp::doubleValue(c->renderer->valueForInputKey(NSString::create("level")).get()), 0.6);
}

TEST_F(SourceMode, ABrokenSaveShowsItsMessagesUntilAGoodOneReplacesIt) {
  RunnerController* c = playWatched();
  ASSERT_TRUE(c && c->renderer);
  renderFrame(stamp(1000));
  EXPECT_EQ(lp::controller::errorOverlayText(), "");

  QCRenderer* before = c->renderer.get();
  save(shader("0.0", "  undeclaredName = 1.0;\n"));
  ASSERT_TRUE(waitForReload(before));
  renderFrame(stamp(2000));
  const std::string shown = lp::controller::errorOverlayText();
  EXPECT_NE(shown.find("patch 'shader' (ISF)"), std::string::npos) << shown;
  // The line of the file (the fourth), not of the source generated around it.
  EXPECT_NE(shown.find("0:4("), std::string::npos) << shown;
  // The text is drawn at the top-left, light on dark, over the picture;
  // below it stays the last frame the good version drew (the broken one
  // draws nothing).
  const lp::headless::Pixels shot = lp::headless::readPresentedPixels(c->cgl_ctx);
  const int top = shot.height - 1;
  int light = 0;
  for (int y = top - 40; y < top; ++y) {
    for (int x = 0; x < 200; ++x) light += (shot.at(x, y) >> 24) > 128 ? 1 : 0;
  }
  EXPECT_GT(light, 20) << "no text at the top-left";
  EXPECT_TRUE(near(pixelAt(5, 5), {51, 0, 0}));

  before = c->renderer.get();
  save(shader("1.0"));
  ASSERT_TRUE(waitForReload(before));
  renderFrame(stamp(3000));
  EXPECT_EQ(lp::controller::errorOverlayText(), "");
  EXPECT_TRUE(near(pixelAt(5, top - 5), {51, 255, 51}));
}

TEST_F(SourceMode, ASourceThatCannotBeReadKeepsTheVersionPlaying) {
  RunnerController* c = playWatched();
  ASSERT_TRUE(c && c->renderer);
  renderFrame(stamp(1000));
  save("/*{\"INPUTS\": [}*/\nvoid main() {}\n");  // a header that does not parse
  const QCRenderer* playing = c->renderer.get();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (lp::controller::errorOverlayText().empty() && std::chrono::steady_clock::now() < end) {
    NSRunLoop::mainRunLoop()->runOnce(0.05);
  }
  EXPECT_NE(lp::controller::errorOverlayText().find("shader.fs"), std::string::npos)
      << lp::controller::errorOverlayText();
  EXPECT_EQ(c->renderer.get(), playing);
}

TEST_F(SourceMode, AShaderTheCompositionNamesIsWatchedToo) {
  const fs::path composition = root / "piece.qtz";
  std::ofstream(composition) << "<plist version=\"1.0\"><dict><key>rootPatch</key><dict><key>nodes</key><array>"
                                "<dict><key>class</key><string>ISF</string><key>identifier</key><string>s</string>"
                                "<key>path</key><string>shader.fs</string></dict></array></dict></dict></plist>";
  RunnerController* c = playWatched(composition.string());
  ASSERT_TRUE(c && c->renderer);
  renderFrame(stamp(1000));
  EXPECT_TRUE(near(pixelAt(100, 100), {51, 0, 0}));
  QCRenderer* before = c->renderer.get();
  save(shader("1.0"));
  ASSERT_TRUE(waitForReload(before)) << "the shader the composition names is not watched";
  renderFrame(stamp(2000));
  EXPECT_TRUE(near(pixelAt(100, 100), {51, 255, 25}));
}

TEST_F(SourceMode, ASourceBrokenFromTheStartPlaysOnceItIsMended) {
  save("/*{\"INPUTS\": [}*/\nvoid main() {}\n");
  RunnerController* c = playWatched();
  ASSERT_TRUE(c && c->renderer);
  EXPECT_NE(lp::controller::errorOverlayText().find("shader.fs is not a usable ISF shader"), std::string::npos)
      << lp::controller::errorOverlayText();
  QCRenderer* placeholder = c->renderer.get();
  save(shader("1.0"));
  ASSERT_TRUE(waitForReload(placeholder));
  renderFrame(stamp(1000));
  EXPECT_EQ(lp::controller::errorOverlayText(), "");
  EXPECT_TRUE(near(pixelAt(100, 100), {51, 255, 0}));
}

}  // namespace

// The display list of the SDL backend on a server with two X screens: SDL
// reports one display for each, in its order, and the main one is first
// with its lower-left corner as the origin.
#include "tests/integration/sdl/sdl_fixture.h"

#include "platform/graphics/cg_display.h"
#include "platform/graphics/cg_display_fade.h"
#include "platform/graphics/display_services.h"

namespace lp::test {
namespace {

class SdlScreensTest : public SdlBackendTest {
 protected:
  static void SetUpTestSuite() {
    // Xvfb starts with empty gamma ramps; a linear one first, so that a
    // fade has a picture to blend from.
    startBackend({"800x600x24", "640x480x24"},
                 [] { run("xrandr --output screen --gamma 1:1:1 --brightness 1 2>/dev/null"); });
  }
};

TEST_F(SdlScreensTest, EachScreenIsADisplayInSdlsOrderWithTheFirstAsTheMain) {
  const std::vector<DisplayInfo> displays = displayServices().displays();
  ASSERT_EQ(displays.size(), 2u);
  // Each X screen has its own root, so SDL puts both at (0, 0): the
  // second one's top edge meets the main one's.
  EXPECT_TRUE(NSEqualRects(displays[0].frame, NSMakeRect(0, 0, 800, 600)));
  EXPECT_TRUE(NSEqualRects(displays[1].frame, NSMakeRect(0, 120, 640, 480)))
      << displays[1].frame.origin.x << "," << displays[1].frame.origin.y << " " << displays[1].frame.size.width << "x"
      << displays[1].frame.size.height;
  EXPECT_NE(displays[0].id, displays[1].id);
  EXPECT_NE(displays[0].id, kCGNullDirectDisplay);
  EXPECT_EQ(CGMainDisplayID(), displays[0].id);
  // Xvfb gives no refresh rate: unknown, and the clock counts 60 Hz.
  EXPECT_EQ(displays[0].refreshRate, 0);
}

TEST_F(SdlScreensTest, AFadeBlendsTheGammaRampsAndPutsThemBack) {
  if (!haveProgram("xrandr")) {
    GTEST_SKIP() << "xrandr is not installed";
  }
  if (!displayServices().canFade()) {
    GTEST_SKIP() << "this X server takes no gamma ramps";
  }
  // xrandr names a ramp by its brightness: the top of the red one.
  auto brightness = [] {
    const std::string out = run("xrandr --verbose 2>/dev/null");
    const std::size_t at = out.find("Brightness:");
    return at == std::string::npos ? std::string() : out.substr(at + 11, out.find('\n', at) - at - 11);
  };
  ASSERT_EQ(brightness(), " 1.0");
  CGDisplayFadeReservationToken token = kCGDisplayFadeReservationInvalidToken;
  ASSERT_EQ(CGAcquireDisplayFadeReservation(15, &token), kCGErrorSuccess);
  // Synchronous: done when the call returns, so no polling here. Half
  // way to black halves every ramp.
  ASSERT_EQ(CGDisplayFade(token, 0.1f, kCGDisplayBlendNormal, 0.5f, 0, 0, 0, true), kCGErrorSuccess);
  EXPECT_EQ(brightness(), " 0.50");
  ASSERT_EQ(CGDisplayFade(token, 0.1f, 0.5f, kCGDisplayBlendNormal, 0, 0, 0, true), kCGErrorSuccess);
  EXPECT_EQ(brightness(), " 1.0");
  EXPECT_EQ(CGReleaseDisplayFadeReservation(token), kCGErrorSuccess);
}

}  // namespace
}  // namespace lp::test

namespace lp::test {
namespace {

// A server whose one output can change its mode, as a desktop's can.
class SdlModeChangeTest : public SdlBackendTest {
 protected:
  static void SetUpTestSuite() { startBackend({"1280x800", "1024x768"}, {}, true, XServerKind::DummyXorg); }
};

std::vector<std::pair<CGDirectDisplayID, CGDisplayChangeSummaryFlags>>& reconfigurations() {
  static std::vector<std::pair<CGDirectDisplayID, CGDisplayChangeSummaryFlags>> list;
  return list;
}

void recordReconfiguration(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags, void*) {
  reconfigurations().emplace_back(display, flags);
}

TEST_F(SdlModeChangeTest, ANewModeOfTheOutputIsAChangeOfTheSameDisplay) {
  if (!haveProgram("xrandr")) {
    GTEST_SKIP() << "xrandr is not installed";
  }
  ASSERT_EQ(displayServices().displays().size(), 1u);
  const DisplayInfo before = displayServices().displays().front();
  EXPECT_TRUE(NSEqualRects(before.frame, NSMakeRect(0, 0, 1280, 800)));
  CGDisplayRegisterReconfigurationCallback(recordReconfiguration, nullptr);
  run("xrandr -s 1024x768");
  EXPECT_TRUE(pump(10.0, [] { return !reconfigurations().empty(); })) << "no change was reported";
  pump(0.3);  // the server's later notifications of the same change
  CGDisplayRemoveReconfigurationCallback(recordReconfiguration, nullptr);
  ASSERT_EQ(displayServices().displays().size(), 1u);
  const DisplayInfo after = displayServices().displays().front();
  EXPECT_TRUE(NSEqualRects(after.frame, NSMakeRect(0, 0, 1024, 768)))
      << after.frame.size.width << "x" << after.frame.size.height;
  // The same display in a new mode: the display link keeps its display.
  EXPECT_EQ(after.id, before.id);
  ASSERT_EQ(reconfigurations().size(), 1u);
  EXPECT_EQ(reconfigurations()[0].first, before.id);
  EXPECT_NE(reconfigurations()[0].second & kCGDisplaySetModeFlag, 0u);
}

}  // namespace
}  // namespace lp::test

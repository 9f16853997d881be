// The protocol example steering its own window through the player, key by
// key as its README lists them, seen from the window manager's side: the
// title, the place, full screen and back, the level, the parameter panel.
#include "tests/e2e/player/player_fixture.h"

namespace lp::e2e {
namespace {

// Centred on the 1280 x 800 screen (y down).
const XGeometry kStart{280, 175, 720, 450};
// The script moves the window this far for an arrow key.
constexpr int kStep = 40;

class ProtocolWindowTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    player_ = &launch(packExample("protocol-window"));
    const auto window = waitForWindow(*player_, "^Protocol Window \\(launch 1\\)$");
    ASSERT_TRUE(window) << "the script's title never came";
    window_ = *window;
    const auto g = waitForGeometry(window_, [](const XGeometry& seen) { return same(seen, kStart); });
    ASSERT_TRUE(g && same(*g, kStart)) << (g ? describe(*g) : "no geometry");
    ASSERT_TRUE(focus(window_));
  }

  bool stateHas(const std::string& state) {
    return lp::test::pollUntil(kPatience, [&] {
      return lp::test::xprop(window_, "_NET_WM_STATE").find("_NET_WM_STATE_" + state) != std::string::npos;
    });
  }

  PlayerProcess* player_ = nullptr;
  unsigned long window_ = 0;
};

TEST_F(ProtocolWindowTest, TheTitleAndArrowKeysRetitleAndMoveTheWindow) {
  xdotool("key t");
  EXPECT_TRUE(lp::test::pollUntil(kPatience, [&] { return title(window_) == "Press t for the next title (launch 1)"; }))
      << title(window_);

  // Right, then up (the platform's y grows upwards, X's downwards).
  xdotool("key Right");
  XGeometry wanted{kStart.x + kStep, kStart.y, kStart.width, kStart.height};
  auto g = waitForGeometry(window_, [&](const XGeometry& seen) { return same(seen, wanted); });
  EXPECT_TRUE(g && same(*g, wanted)) << (g ? describe(*g) : "no geometry") << ", expected " << describe(wanted);
  xdotool("key Up");
  wanted.y -= kStep;
  g = waitForGeometry(window_, [&](const XGeometry& seen) { return same(seen, wanted); });
  EXPECT_TRUE(g && same(*g, wanted)) << (g ? describe(*g) : "no geometry") << ", expected " << describe(wanted);
}

TEST_F(ProtocolWindowTest, TheFullScreenKeyCoversTheScreenAndBringsTheWindowBack) {
  // At the normal level full screen is the screen's frame for the whole
  // window, title bar included.
  xdotool("key f");
  const auto covering = [](const XGeometry& seen) {
    return seen.x == 0 && seen.width == 1280 && seen.y + seen.height == 800;
  };
  const auto g = waitForGeometry(window_, covering);
  ASSERT_TRUE(g && covering(*g)) << (g ? describe(*g) : "no geometry");
  const auto extents = frameExtents(window_);
  ASSERT_TRUE(extents);
  EXPECT_EQ(g->y, (*extents)[2]) << "the frame does not start at the top of the screen";

  xdotool("key f");
  const auto back = waitForGeometry(window_, [](const XGeometry& seen) { return same(seen, kStart); });
  EXPECT_TRUE(back && same(*back, kStart)) << (back ? describe(*back) : "no geometry");
}

TEST_F(ProtocolWindowTest, TheLevelKeyFloatsTheWindowAndThePanelKeyShowsThePanel) {
  // Normal, then floating: above the other windows.
  xdotool("key l");
  EXPECT_TRUE(stateHas("ABOVE")) << lp::test::xprop(window_, "_NET_WM_STATE");

  // The script titles the panel after itself.
  xdotool("key p");
  const auto panel = waitForWindow(*player_, "^Protocol Window$");
  ASSERT_TRUE(panel) << "no panel";
  EXPECT_NE(*panel, window_);
  EXPECT_TRUE(player_->running());
}

}  // namespace
}  // namespace lp::e2e

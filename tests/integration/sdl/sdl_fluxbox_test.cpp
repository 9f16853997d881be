// The SDL backend under a second window manager, fluxbox, as desktops run
// many: the title bar is measured from it, a level above normal is its
// "above" state, a window is placed where it was asked to be, keys typed
// as the focus arrives all come, and a hidden window stays in its list
// and comes back from it.
#include "tests/integration/sdl/sdl_fixture.h"

#include "platform/appkit/views/ns_event_types.h"
#include "platform/graphics/cg_window_level.h"

#include <cstdio>

namespace lp::test {
namespace {

constexpr NSUInteger kTitled = 1;

class SdlFluxboxTest : public SdlBackendTest {
 protected:
  static void SetUpTestSuite() { startBackend({"1280x800x24"}, {}, true, XServerKind::Xvfb, "fluxbox"); }

  void SetUp() override {
    SdlBackendTest::SetUp();
    if (!IsSkipped() && !haveProgram("xdotool")) {
      GTEST_SKIP() << "xdotool is not installed";
    }
  }

  static bool stateHas(NativeWindow* w, const std::string& state, bool expected = true) {
    return pollUntil(5.0, [&] {
      return (xprop(xid(w), "_NET_WM_STATE").find("_NET_WM_STATE_" + state) != std::string::npos) == expected;
    });
  }
};

TEST_F(SdlFluxboxTest, ATitledWindowIsPlacedWithTheManagersTitleBarAndALevelIsItsAboveState) {
  const double bar = ws().titleBarHeight();
  EXPECT_GT(bar, 5);
  EXPECT_LT(bar, 80);
  NativeWindow* w = makeWindow(NSMakeRect(100, 200, 400, 300 + bar), kTitled, "placed");
  ws().setLevel(w, CGWindowLevelForKey(kCGFloatingWindowLevelKey));
  ws().orderFront(w);
  pump(0.1);
  // Content at X (100, 800 - 200 - 300).
  EXPECT_TRUE(pollUntil(5.0, [&] {
    auto g = xwininfo(xid(w));
    return g && g->x == 100 && g->y == 300 && g->width == 400 && g->height == 300;
  }));
  EXPECT_TRUE(stateHas(w, "ABOVE")) << xprop(xid(w), "_NET_WM_STATE");
}

TEST_F(SdlFluxboxTest, KeysTypedAsTheFocusMovesAllArrive) {
  NativeWindow* one = showWindow(NSMakeRect(100, 200, 300, 200 + ws().titleBarHeight()), kTitled, "one");
  NativeWindow* two = showWindow(NSMakeRect(600, 200, 300, 200 + ws().titleBarHeight()), kTitled, "two");
  sink().events.clear();
  std::string command = "xdotool";
  const NativeWindow* order[] = {one, two, one, two};
  for (const NativeWindow* w : order) {
    command += " windowfocus " + std::to_string(xid(const_cast<NativeWindow*>(w))) + " key a";
  }
  ASSERT_TRUE(runAndPump(command, [&] { return sink().inputs(NSEventTypeKeyUp).size() >= 4; }))
      << sink().inputs(NSEventTypeKeyDown).size() << " key downs arrived";
  const auto downs = sink().inputs(NSEventTypeKeyDown);
  ASSERT_EQ(downs.size(), 4u);
  for (std::size_t i = 0; i < downs.size(); ++i) {
    EXPECT_EQ(downs[i].window, order[i]) << i;
  }
}

TEST_F(SdlFluxboxTest, AHiddenWindowStaysInTheManagersListAndComesBackFromIt) {
  NativeWindow* w = showWindow(NSMakeRect(100, 100, 300, 200 + ws().titleBarHeight()), kTitled, "hidden");
  char id[32];
  std::snprintf(id, sizeof id, "0x%08lx", xid(w));
  ws().setApplicationHidden(w, true);
  EXPECT_TRUE(stateHas(w, "HIDDEN")) << "not iconified";
  EXPECT_NE(run("wmctrl -l").find(id), std::string::npos) << "gone from the window list";
  ASSERT_TRUE(runAndPump(std::string("wmctrl -i -a ") + id, [&] {
    auto f = sink().all<FocusChangedEvent>();
    return !f.empty() && f.back().focused == w;
  }));
  EXPECT_TRUE(sink().all<WindowMiniaturizedEvent>().empty());
}

}  // namespace
}  // namespace lp::test

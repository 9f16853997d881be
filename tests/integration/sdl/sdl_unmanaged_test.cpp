// The SDL backend on an X server that no window manager runs (a kiosk
// started with xinit): nobody draws title bars, so the measured height is
// 0 and a titled window's content is its frame; showing a window does not
// wait for a manager; and the backend does itself what a manager would:
// it keeps the levels by restacking, gives the focus, and covers a screen
// for full screen.
#include "tests/integration/sdl/sdl_fixture.h"

#include "platform/graphics/cg_window_level.h"
#include "platform/graphics/display_services.h"

#include <cstdio>

namespace lp::test {
namespace {

class SdlUnmanagedTest : public SdlBackendTest {
 protected:
  static void SetUpTestSuite() { startBackend({"1280x800x24"}, {}, false); }
};

TEST_F(SdlUnmanagedTest, ATitledWindowIsItsContentWithoutAManager) {
  EXPECT_EQ(ws().titleBarHeight(), 0);
  const NSRect frame = NSMakeRect(100, 200, 400, 300);
  NativeWindow* w = showWindow(frame, 1);
  EXPECT_TRUE(pollUntil(5.0, [&] {
    auto g = xwininfo(xid(w));
    return g && g->x == 100 && g->y == 800 - 200 - 300 && g->width == 400 && g->height == 300;
  }));
  EXPECT_TRUE(NSEqualRects(ws().frame(w), frame));
  EXPECT_TRUE(xprop(xid(w), "_NET_FRAME_EXTENTS").empty());
}

// Where a window is in the root's stacking order, 0 on top; -1 when it is
// not there.
int stackPosition(unsigned long window) {
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx ", window);
  const std::string tree = run("xwininfo -root -children");
  int position = 0;
  for (std::size_t at = tree.find("\n     0x"); at != std::string::npos; at = tree.find("\n     0x", at + 1)) {
    if (tree.compare(at + 6, std::strlen(id), id) == 0) {
      return position;
    }
    ++position;
  }
  return -1;
}

TEST_F(SdlUnmanagedTest, AWindowAboveTheNormalLevelStaysAboveWindowsShownLater) {
  NativeWindow* floating = makeWindow(NSMakeRect(100, 100, 300, 200), 1, "floating");
  ws().setLevel(floating, CGWindowLevelForKey(kCGFloatingWindowLevelKey));
  ws().orderFront(floating);
  NativeWindow* normal = showWindow(NSMakeRect(150, 150, 300, 200), 1, "normal");
  ws().orderFront(normal);
  ASSERT_TRUE(pollUntil(5.0, [&] { return stackPosition(xid(floating)) >= 0 && stackPosition(xid(normal)) >= 0; }));
  EXPECT_LT(stackPosition(xid(floating)), stackPosition(xid(normal)));
  // Back to the normal level, a window shown later goes over it.
  ws().setLevel(floating, kCGNormalWindowLevel);
  ws().orderFront(normal);
  pump(0.1);
  EXPECT_GT(stackPosition(xid(floating)), stackPosition(xid(normal)));
}

TEST_F(SdlUnmanagedTest, AWindowAboveTheNormalLevelGoesBackOverAnotherClientsNewWindow) {
  if (!haveProgram("xmessage")) {
    GTEST_SKIP() << "xmessage is not installed";
  }
  NativeWindow* floating = makeWindow(NSMakeRect(0, 0, 1280, 800), 1, "floating");
  ws().setLevel(floating, CGWindowLevelForKey(kCGFloatingWindowLevelKey));
  ws().orderFront(floating);
  pump(0.1);
  const int pid = std::atoi(run("xmessage -name lp-foreign 'another client' >/dev/null 2>&1 & echo $!").c_str());
  ASSERT_GT(pid, 0);
  unsigned long foreign = 0;
  const bool mapped = pollUntil(8.0, [&] {
    foreign = std::strtoul(run("xdotool search --onlyvisible --classname lp-foreign 2>/dev/null").c_str(), nullptr, 10);
    return foreign != 0;
  });
  const bool above = mapped && pump(5.0, [&] { return stackPosition(xid(floating)) < stackPosition(foreign); });
  run("kill " + std::to_string(pid));
  ASSERT_TRUE(mapped) << "the other client's window did not show";
  EXPECT_TRUE(above) << "the floating window stayed under the other client's";
}

TEST_F(SdlUnmanagedTest, AFocusRequestTakesTheFocusOnceTheWindowIsShown) {
  NativeWindow* w = makeWindow(NSMakeRect(100, 100, 300, 200), 1, "focused");
  ws().orderFront(w);
  ws().requestFocus(w);
  ASSERT_TRUE(pump(5.0, [&] {
    auto f = sink().all<FocusChangedEvent>();
    return !f.empty() && f.back().focused == w;
  })) << "no focus came";
  EXPECT_EQ(std::strtoul(run("xdotool getwindowfocus").c_str(), nullptr, 10), xid(w));
}

TEST_F(SdlUnmanagedTest, FullScreenCoversTheScreenAndGivesTheFrameBack) {
  const NSRect frame = NSMakeRect(100, 200, 400, 300);
  NativeWindow* w = showWindow(frame, 1, "full screen");
  NativeWindow* other = showWindow(NSMakeRect(500, 200, 300, 200), 1, "other");
  const CGDirectDisplayID display = displayServices().displays().front().id;
  ws().setFullScreen(w, display);
  EXPECT_TRUE(pollUntil(5.0, [&] {
    auto g = xwininfo(xid(w));
    return g && g->x == 0 && g->y == 0 && g->width == 1280 && g->height == 800;
  }));
  EXPECT_LT(stackPosition(xid(w)), stackPosition(xid(other)));
  ws().setFullScreen(w, kCGNullDirectDisplay);
  EXPECT_TRUE(pollUntil(5.0, [&] {
    auto g = xwininfo(xid(w));
    return g && g->x == 100 && g->y == 800 - 200 - 300 && g->width == 400 && g->height == 300;
  }));
  EXPECT_TRUE(NSEqualRects(ws().frame(w), frame));
}

}  // namespace
}  // namespace lp::test

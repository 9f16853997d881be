// Windows of the SDL backend in a real X session under openbox: geometry
// and frame extents, styles, levels, properties, full screen, minimising
// and the window manager's own requests.
#include "tests/integration/sdl/sdl_fixture.h"

#include "platform/graphics/cg_window_level.h"
#include "platform/graphics/display_services.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace lp::test {
namespace {

constexpr NSUInteger kTitled = 1, kClosable = 2, kMiniaturizable = 4, kResizable = 8;
constexpr int kScreenHeight = 800;

class SdlWindowTest : public SdlBackendTest {
 protected:
  double titleBar() const { return ws().titleBarHeight(); }

  // The X content rectangle a platform frame stands for.
  XGeometry expectedContent(NSRect frame, bool titled) const {
    const double top = titled ? titleBar() : 0;
    XGeometry g;
    g.x = static_cast<int>(frame.origin.x);
    g.width = static_cast<int>(frame.size.width);
    g.height = static_cast<int>(frame.size.height - top);
    // The content's top edge, y down from the top of the screen.
    g.y = kScreenHeight - static_cast<int>(frame.origin.y) - g.height;
    return g;
  }

  bool contentIs(NativeWindow* w, const XGeometry& want, double seconds = 5.0) {
    return pollUntil(seconds, [&] {
      auto g = xwininfo(xid(w));
      return g && g->x == want.x && g->y == want.y && g->width == want.width && g->height == want.height;
    });
  }

  std::string describe(NativeWindow* w) {
    auto g = xwininfo(xid(w));
    if (!g) {
      return "no window";
    }
    return std::to_string(g->x) + "," + std::to_string(g->y) + " " + std::to_string(g->width) + "x" +
           std::to_string(g->height);
  }

  bool stateHas(NativeWindow* w, const std::string& state, bool expected = true) {
    return pollUntil(5.0, [&] {
      return (xprop(xid(w), "_NET_WM_STATE").find("_NET_WM_STATE_" + state) != std::string::npos) == expected;
    });
  }
};

TEST_F(SdlWindowTest, AWakeFromAnotherThreadEndsAWaitWithoutATimeout) {
  // With a window shown and the connection quiet, only the wake can end
  // the wait; one that missed it would wait forever (the test's timeout).
  showWindow(NSMakeRect(100, 100, 200, 150), kTitled);
  auto waitForALaterWake = [] {
    ws().dispatchEvents();
    std::thread waker([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ws().wake();
    });
    ws().waitForEvents(-1);
    waker.join();
  };
  for (int round = 0; round < 3; ++round) {
    waitForALaterWake();
  }
  // A wake before the wait is not lost either.
  ws().wake();
  ws().waitForEvents(-1);
  // Wakes that come while one is pending make one; once the wait has
  // taken it, a later wake ends the next wait again.
  ws().dispatchEvents();
  ws().wake();
  ws().wake();
  ws().waitForEvents(-1);
  waitForALaterWake();
}

TEST_F(SdlWindowTest, TitleBarHeightIsMeasuredBeforeAnyWindowAndMatchesTheManager) {
  // Openbox's themes draw a title bar; without one the measurement failed.
  EXPECT_GT(titleBar(), 5);
  EXPECT_LT(titleBar(), 80);
  NativeWindow* w = showWindow(NSMakeRect(50, 50, 200, 100 + titleBar()), kTitled);
  ASSERT_TRUE(pollUntil(5.0, [&] { return !xprop(xid(w), "_NET_FRAME_EXTENTS").empty(); }));
  const std::string extents = xprop(xid(w), "_NET_FRAME_EXTENTS");
  int left = 0, right = 0, top = 0, bottom = 0;
  ASSERT_EQ(std::sscanf(extents.c_str(), "%d, %d, %d, %d", &left, &right, &top, &bottom), 4) << extents;
  EXPECT_EQ(top, static_cast<int>(titleBar()));
}

struct GeometryCase {
  const char* name;
  NSUInteger styleMask;
  bool titled;
};

class SdlWindowGeometryTest : public SdlWindowTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(SdlWindowGeometryTest, FramesMapToContentRectanglesAndBack) {
  const GeometryCase& c = GetParam();
  const double top = c.titled ? titleBar() : 0;
  const NSRect first = NSMakeRect(100, 200, 400, 300 + top);
  NativeWindow* w = showWindow(first, c.styleMask);
  ASSERT_TRUE(contentIs(w, expectedContent(first, c.titled))) << describe(w);
  EXPECT_TRUE(NSEqualRects(ws().frame(w), first));
  const std::string extents = xprop(xid(w), "_NET_FRAME_EXTENTS");
  if (!c.titled) {
    EXPECT_EQ(extents, "0, 0, 0, 0");
  }

  sink().events.clear();
  const NSRect second = NSMakeRect(300, 120, 520, 260 + top);
  ws().setFrame(w, second);
  ASSERT_TRUE(contentIs(w, expectedContent(second, c.titled))) << describe(w);
  pump(0.3);
  EXPECT_TRUE(NSEqualRects(ws().frame(w), second));
  // The program's own change is no user move.
  EXPECT_TRUE(sink().all<WindowMovedEvent>().empty());
  EXPECT_TRUE(sink().all<WindowResizedEvent>().empty());
}

INSTANTIATE_TEST_SUITE_P(Styles, SdlWindowGeometryTest,
                         ::testing::Values(GeometryCase{"titled", kTitled, true},
                                           GeometryCase{"titledResizable", kTitled | kResizable, true},
                                           GeometryCase{"borderless", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SdlWindowTest, AMoveByTheWindowManagerIsReportedInPlatformCoordinates) {
  const NSRect frame = NSMakeRect(100, 200, 300, 200 + titleBar());
  NativeWindow* w = showWindow(frame, kTitled);
  ASSERT_TRUE(contentIs(w, expectedContent(frame, true)));
  sink().events.clear();
  // wmctrl asks the manager to move the frame (gravity 0: the window's own).
  char command[128];
  std::snprintf(command, sizeof command, "wmctrl -i -r 0x%lx -e 0,400,150,-1,-1", xid(w));
  ASSERT_TRUE(runAndPump(command, [&] { return !sink().all<WindowMovedEvent>().empty(); }));
  const WindowMovedEvent moved = sink().all<WindowMovedEvent>().back();
  EXPECT_EQ(moved.window, w);
  auto g = xwininfo(xid(w));
  ASSERT_TRUE(g);
  EXPECT_DOUBLE_EQ(moved.frame.origin.x, g->x);
  EXPECT_DOUBLE_EQ(moved.frame.origin.y, kScreenHeight - g->y - g->height);
  EXPECT_DOUBLE_EQ(moved.frame.size.height, g->height + titleBar());
  EXPECT_TRUE(NSEqualRects(ws().frame(w), moved.frame));
}

struct StyleCase {
  const char* name;
  NSUInteger styleMask;
  bool resize;
};

class SdlStyleTest : public SdlWindowTest, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(SdlStyleTest, OnlyResizableStylesCanBeResizedByTheUser) {
  const StyleCase& c = GetParam();
  NativeWindow* w = showWindow(NSMakeRect(100, 100, 300, 200 + titleBar()), c.styleMask);
  ASSERT_TRUE(pollUntil(5.0, [&] { return !xprop(xid(w), "_NET_WM_ALLOWED_ACTIONS").empty(); }));
  const std::string actions = xprop(xid(w), "_NET_WM_ALLOWED_ACTIONS");
  EXPECT_EQ(actions.find("_NET_WM_ACTION_RESIZE") != std::string::npos, c.resize) << actions;
}

INSTANTIATE_TEST_SUITE_P(Masks, SdlStyleTest,
                         ::testing::Values(StyleCase{"titledOnly", kTitled, false},
                                           StyleCase{"closableMiniaturizable", kTitled | kClosable | kMiniaturizable,
                                                     false},
                                           StyleCase{"all", kTitled | kClosable | kMiniaturizable | kResizable, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LevelCase {
  const char* name;
  NSInteger level;
  bool below, above;
};

class SdlLevelTest : public SdlWindowTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(SdlLevelTest, LevelsBecomeStackingStatesBeforeAndAfterMapping) {
  const LevelCase& c = GetParam();
  const NSRect frame = NSMakeRect(100, 100, 300, 200 + titleBar());
  // Set before the window is mapped: the manager reads the property.
  NativeWindow* early = makeWindow(frame, kTitled, "early");
  ws().setLevel(early, c.level);
  ws().orderFront(early);
  // Set on a mapped window: a request to the manager.
  NativeWindow* late = showWindow(frame, kTitled, "late");
  ws().setLevel(late, c.level);
  for (NativeWindow* w : {early, late}) {
    EXPECT_TRUE(stateHas(w, "BELOW", c.below)) << xprop(xid(w), "_NET_WM_STATE");
    EXPECT_TRUE(stateHas(w, "ABOVE", c.above)) << xprop(xid(w), "_NET_WM_STATE");
  }
  // And back to normal.
  ws().setLevel(late, kCGNormalWindowLevel);
  EXPECT_TRUE(stateHas(late, "BELOW", false));
  EXPECT_TRUE(stateHas(late, "ABOVE", false));
}

INSTANTIATE_TEST_SUITE_P(Levels, SdlLevelTest,
                         ::testing::Values(LevelCase{"desktop", kCGDesktopWindowLevel, true, false},
                                           LevelCase{"floating", kCGFloatingWindowLevel, false, true},
                                           LevelCase{"screenSaver", kCGScreenSaverWindowLevel, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SdlWindowTest, AShieldingWindowThatCoversTheScreenIsFullScreenUntilItStopsCovering) {
  const NSRect screen = displayServices().displays().at(0).frame;
  NativeWindow* w = makeWindow(screen, 0, "shield");
  ws().setLevel(w, CGShieldingWindowLevel());
  ws().orderFront(w);
  EXPECT_TRUE(stateHas(w, "FULLSCREEN"));
  EXPECT_TRUE(stateHas(w, "ABOVE"));
  EXPECT_TRUE(contentIs(w, XGeometry{0, 0, 1280, 800})) << describe(w);
  EXPECT_TRUE(NSEqualRects(ws().frame(w), screen));

  // A shielding window over part of the screen is only above the rest.
  const NSRect part = NSMakeRect(100, 100, 400, 300);
  ws().setFrame(w, part);
  EXPECT_TRUE(stateHas(w, "FULLSCREEN", false));
  EXPECT_TRUE(stateHas(w, "ABOVE"));
  EXPECT_TRUE(contentIs(w, expectedContent(part, false))) << describe(w);
}

TEST_F(SdlWindowTest, TitleOpacityClassAndPanelsReachTheServer) {
  NativeWindow* main = showWindow(NSMakeRect(100, 100, 300, 200 + titleBar()), kTitled, "main");
  NativeWindow* panel = makeWindow(NSMakeRect(500, 100, 200, 150 + titleBar()), kTitled | kClosable | 16, "panel",
                                   NativeWindowKind::Panel);
  ws().orderFront(panel);

  ws().setTitle(main, "Glühwürmchen");
  EXPECT_TRUE(pollUntil(5.0, [&] { return xprop(xid(main), "_NET_WM_NAME") == "\"Glühwürmchen\""; }))
      << xprop(xid(main), "_NET_WM_NAME");

  ws().setAlpha(main, 0.5);
  EXPECT_TRUE(pollUntil(5.0, [&] {
    const std::string v = xprop(xid(main), "_NET_WM_WINDOW_OPACITY");
    return !v.empty() && std::llabs(std::atoll(v.c_str()) - 2147483648LL) <= 1;
  })) << xprop(xid(main), "_NET_WM_WINDOW_OPACITY");
  ws().setAlpha(main, 1.0);
  EXPECT_TRUE(pollUntil(5.0, [&] { return xprop(xid(main), "_NET_WM_WINDOW_OPACITY").empty(); }));

  // The class reaches the windows there are and those made later.
  // So do the class and the icon (two sizes, ARGB).
  ws().setWindowClass("player", "Example Player");
  RasterImage big{2, 2, std::vector<uint8_t>(16, 0x80)}, small{1, 1, {0x11, 0x22, 0x33, 0xff}};
  ws().setApplicationIcon({big, small});
  NativeWindow* later = makeWindow(NSMakeRect(100, 400, 100, 100), 0, "later");
  for (NativeWindow* w : {main, later}) {
    EXPECT_TRUE(pollUntil(5.0, [&] { return xprop(xid(w), "WM_CLASS") == "\"player\", \"Example Player\""; }))
        << xprop(xid(w), "WM_CLASS");
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", xid(w));
    const std::string icon = run(std::string("xprop -id ") + id + " _NET_WM_ICON");
    EXPECT_NE(icon.find("Icon (2 x 2)"), std::string::npos) << icon;
    EXPECT_NE(icon.find("Icon (1 x 1)"), std::string::npos) << icon;
    EXPECT_EQ(xprop(xid(w), "_NET_WM_PID"), std::to_string(getpid()));
  }

  EXPECT_NE(xprop(xid(panel), "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos);
  char owner[32];
  std::snprintf(owner, sizeof owner, "0x%lx", xid(main));
  EXPECT_NE(xprop(xid(panel), "WM_TRANSIENT_FOR").find(owner), std::string::npos)
      << xprop(xid(panel), "WM_TRANSIENT_FOR");
}

TEST_F(SdlWindowTest, MinimumSizeAndAspectRatioAreSizeHints) {
  NativeWindow* w = showWindow(NSMakeRect(100, 100, 320, 180 + titleBar()), kTitled | kResizable);
  ws().setMinSize(w, NSSize{80, 45 + titleBar()});
  ws().setContentAspectRatio(w, NSSize{16, 9});
  std::string hints;
  EXPECT_TRUE(pollUntil(5.0, [&] {
    hints = run("xprop -id " + std::to_string(xid(w)) + " WM_NORMAL_HINTS");
    return hints.find("minimum size: 80 by 45") != std::string::npos &&
           hints.find("minimum aspect ratio: 160000/90000") != std::string::npos &&
           hints.find("maximum aspect ratio: 160000/90000") != std::string::npos;
  })) << hints;

  // Moving the window afterwards keeps the aspect hint (SDL rewrites the
  // hints on some changes).
  ws().setFrame(w, NSMakeRect(150, 100, 640, 360 + titleBar()));
  pump(0.2);
  hints = run("xprop -id " + std::to_string(xid(w)) + " WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("minimum aspect ratio: 160000/90000"), std::string::npos) << hints;

  ws().setContentAspectRatio(w, NSSize{0, 0});
  EXPECT_TRUE(pollUntil(5.0, [&] {
    return run("xprop -id " + std::to_string(xid(w)) + " WM_NORMAL_HINTS").find("aspect") == std::string::npos;
  }));
}

TEST_F(SdlWindowTest, FullScreenCoversTheDisplayAndGoesBackToTheSavedFrame) {
  const NSRect frame = NSMakeRect(200, 150, 400, 300 + titleBar());
  NativeWindow* w = showWindow(frame, kTitled | kResizable);
  ASSERT_TRUE(contentIs(w, expectedContent(frame, true)));
  const CGDirectDisplayID display = displayServices().displays().at(0).id;

  ws().setFullScreen(w, display);
  EXPECT_TRUE(stateHas(w, "FULLSCREEN"));
  EXPECT_TRUE(contentIs(w, XGeometry{0, 0, 1280, 800})) << describe(w);
  pump(0.2);
  EXPECT_TRUE(NSEqualRects(ws().frame(w), frame));

  ws().setFullScreen(w, kCGNullDirectDisplay);
  EXPECT_TRUE(stateHas(w, "FULLSCREEN", false));
  EXPECT_TRUE(contentIs(w, expectedContent(frame, true))) << describe(w);
  pump(0.2);
  EXPECT_TRUE(NSEqualRects(ws().frame(w), frame));
}

TEST_F(SdlWindowTest, MiniaturizeAndRestoreArriveAsEvents) {
  NativeWindow* w = showWindow(NSMakeRect(100, 100, 300, 200 + titleBar()), kTitled | kMiniaturizable);
  ws().miniaturize(w);
  ASSERT_TRUE(pump(10.0, [&] {
    auto m = sink().all<WindowMiniaturizedEvent>();
    return !m.empty() && m.back().miniaturized;
  }));
  EXPECT_TRUE(stateHas(w, "HIDDEN"));
  ws().deminiaturize(w);
  ASSERT_TRUE(pump(10.0, [&] {
    auto m = sink().all<WindowMiniaturizedEvent>();
    return !m.empty() && !m.back().miniaturized;
  }));
  EXPECT_EQ(sink().all<WindowMiniaturizedEvent>().back().window, w);
}

TEST_F(SdlWindowTest, AHiddenWindowStaysInTheManagersListAndComesBackFromIt) {
  NativeWindow* w = showWindow(NSMakeRect(100, 100, 300, 200 + titleBar()), kTitled, "hidden by hide");
  char id[32];
  std::snprintf(id, sizeof id, "0x%08lx", xid(w));
  ws().setApplicationHidden(w, true);
  EXPECT_TRUE(pump(10.0, [&] { return stateHas(w, "HIDDEN"); })) << "not iconified";
  EXPECT_NE(run("wmctrl -l").find(id), std::string::npos) << "gone from the window list";
  // The user picks it from the list: the focus comes with it.
  ASSERT_TRUE(runAndPump(std::string("wmctrl -i -a ") + id, [&] {
    auto f = sink().all<FocusChangedEvent>();
    return !f.empty() && f.back().focused == w;
  }));
  EXPECT_FALSE(stateHas(w, "HIDDEN"));
  ws().setApplicationHidden(w, false);
  pump(0.2);
  // Hiding is the application's, not the user's minimising.
  EXPECT_TRUE(sink().all<WindowMiniaturizedEvent>().empty());
}

TEST_F(SdlWindowTest, OnlyAClosableWindowTurnsTheManagersCloseIntoARequest) {
  NativeWindow* fixed = showWindow(NSMakeRect(100, 100, 300, 200 + titleBar()), kTitled, "fixed");
  NativeWindow* closable = showWindow(NSMakeRect(500, 100, 300, 200 + titleBar()), kTitled | kClosable, "closable");
  // The server keeps the order of the two requests: once the second has
  // come through, the first would have too.
  char command[128];
  std::snprintf(command, sizeof command, "wmctrl -i -c 0x%lx; wmctrl -i -c 0x%lx", xid(fixed), xid(closable));
  ASSERT_TRUE(runAndPump(command, [&] { return !sink().all<WindowCloseRequestedEvent>().empty(); }));
  pump(0.1);
  const auto requests = sink().all<WindowCloseRequestedEvent>();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests.front().window, closable);
  // A request closes nothing by itself.
  EXPECT_TRUE(xwininfo(xid(closable)).has_value());
}

}  // namespace
}  // namespace lp::test

#include "platform/backends/headless/headless_display_services.h"
#include "platform/graphics/cg_cursor.h"
#include "platform/graphics/cg_display.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using lp::DisplayInfo;

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { lp::headless::resetDisplayServices(); }
  void TearDown() override {
    CGDisplayRemoveReconfigurationCallback(&record, this);
    lp::headless::resetDisplayServices();
    CGDisplayShowCursor(CGMainDisplayID());
  }

  static void record(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags, void* userInfo) {
    static_cast<DisplayTest*>(userInfo)->changes.emplace_back(display, flags);
  }

  std::vector<std::pair<CGDirectDisplayID, CGDisplayChangeSummaryFlags>> changes;
};

TEST_F(DisplayTest, MainDisplayListAndBoundsFollowTheScript) {
  lp::headless::setDisplays(
      {DisplayInfo{7, CGRectMake(0, 0, 1280, 800), 60}, DisplayInfo{3, CGRectMake(1280, -100, 1024, 768), 75}});
  EXPECT_EQ(CGMainDisplayID(), 7u);

  CGDisplayCount count = 0;
  ASSERT_EQ(CGGetActiveDisplayList(0, nullptr, &count), kCGErrorSuccess);
  EXPECT_EQ(count, 2u);
  CGDirectDisplayID ids[4] = {};
  ASSERT_EQ(CGGetActiveDisplayList(1, ids, &count), kCGErrorSuccess);
  EXPECT_EQ(count, 1u) << "only as many as asked for";
  ASSERT_EQ(CGGetActiveDisplayList(4, ids, &count), kCGErrorSuccess);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(ids[0], 7u);
  EXPECT_EQ(ids[1], 3u);
  EXPECT_EQ(CGGetActiveDisplayList(4, ids, nullptr), kCGErrorIllegalArgument);

  EXPECT_EQ(CGDisplayBounds(3), CGRectMake(1280, -100, 1024, 768));
  EXPECT_EQ(CGDisplayBounds(99), CGRect{});

  lp::headless::setDisplays({});
  EXPECT_EQ(CGMainDisplayID(), kCGNullDirectDisplay);
}

TEST_F(DisplayTest, ReconfigurationCallbacksHearEachChangedDisplayOnce) {
  lp::headless::setDisplays(
      {DisplayInfo{1, CGRectMake(0, 0, 1920, 1080), 60}, DisplayInfo{2, CGRectMake(1920, 0, 1280, 1024), 60}});
  ASSERT_EQ(CGDisplayRegisterReconfigurationCallback(&record, this), kCGErrorSuccess);
  ASSERT_EQ(CGDisplayRegisterReconfigurationCallback(&record, this), kCGErrorSuccess) << "kept once";

  // Display 2 becomes main and changes mode, 1 goes, 5 arrives.
  lp::headless::setDisplays(
      {DisplayInfo{2, CGRectMake(1920, 0, 1280, 1024), 50}, DisplayInfo{5, CGRectMake(0, 0, 800, 600), 60}});
  using Change = std::pair<CGDirectDisplayID, CGDisplayChangeSummaryFlags>;
  const std::vector<Change> expected = {
      {2, kCGDisplaySetModeFlag | kCGDisplaySetMainFlag},
      {5, kCGDisplayAddFlag},
      {1, kCGDisplayRemoveFlag},
  };
  EXPECT_EQ(changes, expected);

  changes.clear();
  lp::headless::setDisplays(
      {DisplayInfo{2, CGRectMake(1920, 0, 1280, 1024), 50}, DisplayInfo{5, CGRectMake(0, 0, 800, 600), 60}});
  EXPECT_TRUE(changes.empty()) << "no change, no callback";

  ASSERT_EQ(CGDisplayRemoveReconfigurationCallback(&record, this), kCGErrorSuccess);
  EXPECT_EQ(CGDisplayRemoveReconfigurationCallback(&record, this), kCGErrorIllegalArgument);
  lp::headless::setDisplays(lp::headless::defaultDisplays());
  EXPECT_TRUE(changes.empty());
}

// A callback that removes another one: the removed one is not called again,
// even within the same round of changes.
void removeTheOther(CGDirectDisplayID, CGDisplayChangeSummaryFlags, void* other);
int otherCalls = 0;
void countOther(CGDirectDisplayID, CGDisplayChangeSummaryFlags, void*) { ++otherCalls; }
void removeTheOther(CGDirectDisplayID, CGDisplayChangeSummaryFlags, void* other) {
  CGDisplayRemoveReconfigurationCallback(&countOther, other);
}

TEST_F(DisplayTest, CallbackMayRemoveAnotherWhileCalled) {
  otherCalls = 0;
  int tag = 0;
  CGDisplayRegisterReconfigurationCallback(&removeTheOther, &tag);
  CGDisplayRegisterReconfigurationCallback(&countOther, &tag);
  lp::headless::setDisplays(
      {DisplayInfo{8, CGRectMake(0, 0, 640, 480), 60}, DisplayInfo{9, CGRectMake(640, 0, 640, 480), 60}});
  EXPECT_EQ(otherCalls, 0);
  CGDisplayRemoveReconfigurationCallback(&removeTheOther, &tag);
}

TEST_F(DisplayTest, CursorIsOneFlagAndEveryCallReachesTheBackend) {
  ASSERT_TRUE(CGCursorIsVisible());
  const CGDirectDisplayID main = CGMainDisplayID();
  CGDisplayHideCursor(main);
  CGDisplayHideCursor(main);
  EXPECT_FALSE(CGCursorIsVisible());
  EXPECT_FALSE(lp::headless::pointerShown());
  CGDisplayShowCursor(main);
  EXPECT_TRUE(CGCursorIsVisible()) << "not counted: one show undoes two hides";
  EXPECT_TRUE(lp::headless::pointerShown());

  const auto calls = lp::headless::recordedCursorCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].display, main);
  EXPECT_FALSE(calls[0].visible);
  EXPECT_FALSE(calls[1].visible);
  EXPECT_TRUE(calls[2].visible);
}

}  // namespace

#include "platform/graphics/cg_window_level.h"

#include <gtest/gtest.h>

namespace {

// The player's level table: the four keyed levels and the shielding level,
// in the order the "windowLevel" output indexes them.
TEST(WindowLevelTest, TableHasThePublishedNumbersInStrictOrder) {
  const CGWindowLevel table[] = {
      CGWindowLevelForKey(kCGDesktopWindowLevelKey),
      CGWindowLevelForKey(kCGNormalWindowLevelKey),
      CGWindowLevelForKey(kCGFloatingWindowLevelKey),
      CGWindowLevelForKey(kCGScreenSaverWindowLevelKey),
      CGShieldingWindowLevel(),
  };
  const CGWindowLevel published[] = {-2147483627, 0, 3, 1000, 2147483628};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(table[i], published[i]) << "entry " << i;
    if (i > 0) {
      EXPECT_LT(table[i - 1], table[i]) << "entry " << i;
    }
  }
  // The keys are the platform's numbers, which stored options refer to.
  EXPECT_EQ(CGWindowLevelForKey(2), table[0]);
  EXPECT_EQ(CGWindowLevelForKey(13), table[3]);
}

TEST(WindowLevelTest, ShieldingStaysBelowTheCursorAndAboveEveryOtherKey) {
  for (CGWindowLevelKey key = kCGBaseWindowLevelKey; key <= kCGAssistiveTechHighWindowLevelKey; ++key) {
    if (key == kCGCursorWindowLevelKey || key == kCGMaximumWindowLevelKey) {
      EXPECT_GT(CGWindowLevelForKey(key), CGShieldingWindowLevel()) << "key " << key;
    } else {
      EXPECT_LT(CGWindowLevelForKey(key), CGShieldingWindowLevel()) << "key " << key;
    }
  }
}

TEST(WindowLevelTest, UnknownKeysAnswerTheNormalLevel) {
  for (CGWindowLevelKey key : {-1, 21, 1000}) {
    EXPECT_EQ(CGWindowLevelForKey(key), kCGNormalWindowLevel) << "key " << key;
  }
}

}  // namespace

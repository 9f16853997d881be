// Window levels: the stacking bands of windows, by key, as the platform
// numbers them. A window of a higher level stays above every window of a
// lower one. The numbers are the platform's published ones, so that values
// a composition stores or compares mean the same here:
//   desktop       -2147483627  (the minimum level, INT32_MIN + 1, plus 20)
//   normal        0
//   floating      3
//   screen saver  1000
//   shielding     2147483628   (CGShieldingWindowLevel: above everything a
//                               program puts up, menu bar and dock included)
// They hold for every backend; a window system maps them onto its stacking.
#pragma once

#include <cstdint>

using CGWindowLevel = std::int32_t;

using CGWindowLevelKey = std::int32_t;
enum : CGWindowLevelKey {
  kCGBaseWindowLevelKey = 0,
  kCGMinimumWindowLevelKey = 1,
  kCGDesktopWindowLevelKey = 2,
  kCGBackstopMenuLevelKey = 3,
  kCGNormalWindowLevelKey = 4,
  kCGFloatingWindowLevelKey = 5,
  kCGTornOffMenuWindowLevelKey = 6,
  kCGDockWindowLevelKey = 7,
  kCGMainMenuWindowLevelKey = 8,
  kCGStatusWindowLevelKey = 9,
  kCGModalPanelWindowLevelKey = 10,
  kCGPopUpMenuWindowLevelKey = 11,
  kCGDraggingWindowLevelKey = 12,
  kCGScreenSaverWindowLevelKey = 13,
  kCGMaximumWindowLevelKey = 14,
  kCGOverlayWindowLevelKey = 15,
  kCGHelpWindowLevelKey = 16,
  kCGUtilityWindowLevelKey = 17,
  kCGDesktopIconWindowLevelKey = 18,
  kCGCursorWindowLevelKey = 19,
  kCGAssistiveTechHighWindowLevelKey = 20,
};

inline constexpr CGWindowLevel kCGBaseWindowLevel = INT32_MIN;
inline constexpr CGWindowLevel kCGMinimumWindowLevel = kCGBaseWindowLevel + 1;
inline constexpr CGWindowLevel kCGMaximumWindowLevel = INT32_MAX - 16;
inline constexpr CGWindowLevel kCGDesktopWindowLevel = kCGMinimumWindowLevel + 20;
inline constexpr CGWindowLevel kCGNormalWindowLevel = 0;
inline constexpr CGWindowLevel kCGFloatingWindowLevel = 3;
inline constexpr CGWindowLevel kCGScreenSaverWindowLevel = 1000;
inline constexpr CGWindowLevel kCGShieldingWindowLevelValue = 2147483628;

// Any thread. The level of `key`; a key outside the table answers the
// normal level.
CGWindowLevel CGWindowLevelForKey(CGWindowLevelKey key);

// Any thread. The level of the shield window that covers the displays when
// a program captures them; the highest level a program's window may take.
CGWindowLevel CGShieldingWindowLevel();

#include "platform/graphics/cg_window_level.h"

CGWindowLevel CGWindowLevelForKey(CGWindowLevelKey key) {
  switch (key) {
    case kCGBaseWindowLevelKey:
      return kCGBaseWindowLevel;
    case kCGMinimumWindowLevelKey:
      return kCGMinimumWindowLevel;
    case kCGDesktopWindowLevelKey:
      return kCGDesktopWindowLevel;
    case kCGDesktopIconWindowLevelKey:
      return kCGDesktopWindowLevel + 20;
    case kCGBackstopMenuLevelKey:
      return -20;
    case kCGNormalWindowLevelKey:
      return kCGNormalWindowLevel;
    case kCGFloatingWindowLevelKey:
      return kCGFloatingWindowLevel;
    case kCGTornOffMenuWindowLevelKey:
      return 3;
    case kCGModalPanelWindowLevelKey:
      return 8;
    case kCGUtilityWindowLevelKey:
      return 19;
    case kCGDockWindowLevelKey:
      return 20;
    case kCGMainMenuWindowLevelKey:
      return 24;
    case kCGStatusWindowLevelKey:
      return 25;
    case kCGPopUpMenuWindowLevelKey:
      return 101;
    case kCGOverlayWindowLevelKey:
      return 102;
    case kCGHelpWindowLevelKey:
      return 200;
    case kCGDraggingWindowLevelKey:
      return 500;
    case kCGScreenSaverWindowLevelKey:
      return kCGScreenSaverWindowLevel;
    case kCGAssistiveTechHighWindowLevelKey:
      return 1500;
    case kCGCursorWindowLevelKey:
      return kCGMaximumWindowLevel - 1;
    case kCGMaximumWindowLevelKey:
      return kCGMaximumWindowLevel;
    default:
      return kCGNormalWindowLevel;
  }
}

CGWindowLevel CGShieldingWindowLevel() { return kCGShieldingWindowLevelValue; }

// The application protocol: the identifier a composition lists to conform,
// its four reserved ports, and every key the player writes into the two
// input dictionaries, reads from the two output dictionaries, or passes as a
// render argument. These strings are what compositions are written against.
#pragma once

#include "platform/foundation/ns_string.h"

namespace lp::protocol {

inline NSString* identifier() { return LP_STR("net.morvane.LumenweaveApplication"); }

// Reserved ports.
inline NSString* applicationInputPort() { return LP_STR("_protocolInput_NSApplication"); }
inline NSString* windowInputPort() { return LP_STR("_protocolInput_NSWindow"); }
inline NSString* windowOutputPort() { return LP_STR("_protocolOutput_NSWindow"); }
inline NSString* applicationOutputPort() { return LP_STR("_protocolOutput_NSApplication"); }
inline constexpr const char* kInputPortPrefix = "_protocolInput";

// Render arguments.
inline NSString* mouseLocationKey() { return LP_STR("QCRuntimeMouseLocationKey"); }
inline NSString* eventKey() { return LP_STR("QCRuntimeEventKey"); }
// With the shared clock on: the session's beat count, the beat within the
// phase quantum and the tempo, numbers.
inline NSString* beatKey() { return LP_STR("beat"); }
inline NSString* phaseKey() { return LP_STR("phase"); }
inline NSString* tempoKey() { return LP_STR("tempo"); }

// Application input dictionary.
inline NSString* applicationPreferences() { return LP_STR("applicationPreferences"); }
inline NSString* applicationScreenConfiguration() { return LP_STR("applicationScreenConfiguration"); }
inline NSString* applicationDroppedFiles() { return LP_STR("applicationDroppedFiles"); }
inline NSString* applicationWillHide() { return LP_STR("applicationWillHide"); }
inline NSString* applicationDidHide() { return LP_STR("applicationDidHide"); }
inline NSString* applicationWillUnhide() { return LP_STR("applicationWillUnhide"); }
inline NSString* applicationDidUnhide() { return LP_STR("applicationDidUnhide"); }
inline NSString* applicationWillBecomeActive() { return LP_STR("applicationWillBecomeActive"); }
inline NSString* applicationDidBecomeActive() { return LP_STR("applicationDidBecomeActive"); }
inline NSString* applicationWillResignActive() { return LP_STR("applicationWillResignActive"); }
inline NSString* applicationDidResignActive() { return LP_STR("applicationDidResignActive"); }
inline NSString* applicationWillTerminate() { return LP_STR("applicationWillTerminate"); }

// Window input dictionary.
inline NSString* windowXPosition() { return LP_STR("windowXPosition"); }
inline NSString* windowYPosition() { return LP_STR("windowYPosition"); }
inline NSString* windowWidth() { return LP_STR("windowWidth"); }
inline NSString* windowHeight() { return LP_STR("windowHeight"); }
inline NSString* parametersVisible() { return LP_STR("parametersVisible"); }
inline NSString* windowWillMove() { return LP_STR("windowWillMove"); }
inline NSString* windowDidMove() { return LP_STR("windowDidMove"); }
inline NSString* windowWillResize() { return LP_STR("windowWillResize"); }
inline NSString* windowDidResize() { return LP_STR("windowDidResize"); }
inline NSString* windowDidBecomeKey() { return LP_STR("windowDidBecomeKey"); }
inline NSString* windowDidBecomeMain() { return LP_STR("windowDidBecomeMain"); }
inline NSString* windowDidResignKey() { return LP_STR("windowDidResignKey"); }
inline NSString* windowDidResignMain() { return LP_STR("windowDidResignMain"); }
inline NSString* windowWillMiniaturize() { return LP_STR("windowWillMiniaturize"); }
inline NSString* windowDidMiniaturize() { return LP_STR("windowDidMiniaturize"); }
inline NSString* windowDidExpose() { return LP_STR("windowDidExpose"); }
inline NSString* windowDidChangeScreen() { return LP_STR("windowDidChangeScreen"); }
inline NSString* windowWillClose() { return LP_STR("windowWillClose"); }

// Window output dictionary.
inline NSString* windowLevel() { return LP_STR("windowLevel"); }
inline NSString* windowFullscreen() { return LP_STR("windowFullscreen"); }
inline NSString* windowFrame() { return LP_STR("windowFrame"); }
inline NSString* frameX() { return LP_STR("x"); }
inline NSString* frameY() { return LP_STR("y"); }
inline NSString* frameW() { return LP_STR("w"); }
inline NSString* frameH() { return LP_STR("h"); }
inline NSString* frameAnimate() { return LP_STR("animate"); }
inline NSString* parametersWindowVisible() { return LP_STR("parametersWindowVisible"); }
inline NSString* parametersWindowTitle() { return LP_STR("parametersWindowTitle"); }
inline NSString* windowTitle() { return LP_STR("windowTitle"); }
inline NSString* windowHasShadow() { return LP_STR("windowHasShadow"); }
inline NSString* windowOpaque() { return LP_STR("windowOpaque"); }
inline NSString* windowBackgroundColor() { return LP_STR("windowBackgroundColor"); }
inline NSString* windowIgnoresMouseEvents() { return LP_STR("windowIgnoresMouseEvents"); }

// Application output dictionary ("applicationPreferences" is shared with the input).
inline NSString* applicationShouldTerminate() { return LP_STR("applicationShouldTerminate"); }
inline NSString* hideMouse() { return LP_STR("hideMouse"); }

// The window level table's size; a "windowLevel" beyond it selects the last entry.
inline constexpr int kWindowLevelCount = 5;

}  // namespace lp::protocol

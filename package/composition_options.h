// The composition options: the top-level entries of the stub's property list
// that configure the player's window and behaviour. Each is read when it is
// needed with the platform's conversions, so an absent entry, or one of an
// unsuitable kind (a dictionary where a boolean is expected), reads as
// false or 0 and gives the documented default.
#pragma once

#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_string.h"

namespace lp::options {

inline NSString* resizable() { return LP_STR("net.morvane.lw.resizable"); }
inline NSString* closable() { return LP_STR("net.morvane.lw.closable"); }
inline NSString* miniaturizable() { return LP_STR("net.morvane.lw.miniaturizable"); }
inline NSString* borderless() { return LP_STR("net.morvane.lw.borderless"); }
inline NSString* escToExit() { return LP_STR("net.morvane.lw.escToExit"); }
inline NSString* multisampling() { return LP_STR("net.morvane.lw.multisampling"); }
inline NSString* pauseWhenUnfocused() { return LP_STR("net.morvane.lw.pauseWhenUnfocused"); }
inline NSString* saveInputParameters() { return LP_STR("net.morvane.lw.saveInputParameters"); }
inline NSString* screen() { return LP_STR("net.morvane.lw.screen"); }
inline NSString* fadeInOut() { return LP_STR("net.morvane.lw.fadeInOut"); }
inline NSString* width() { return LP_STR("net.morvane.lw.width"); }
inline NSString* height() { return LP_STR("net.morvane.lw.height"); }
inline NSString* autosaveName() { return LP_STR("net.morvane.lw.autosaveName"); }
inline NSString* aspectRatio() { return LP_STR("net.morvane.lw.aspectRatio"); }
inline NSString* parameters() { return LP_STR("net.morvane.lw.parameters"); }
inline NSString* colorManagement() { return LP_STR("net.morvane.lw.colorManagement"); }
inline NSString* oscPort() { return LP_STR("net.morvane.lw.oscPort"); }
inline NSString* oscAddress() { return LP_STR("net.morvane.lw.oscAddress"); }
inline NSString* midi() { return LP_STR("net.morvane.lw.midi"); }
inline NSString* allowScreenSaver() { return LP_STR("net.morvane.lw.allowScreenSaver"); }
inline NSString* hideCursor() { return LP_STR("net.morvane.lw.hideCursor"); }
inline NSString* canvasSize() { return LP_STR("net.morvane.lw.canvasSize"); }
inline NSString* canvasOrigin() { return LP_STR("net.morvane.lw.canvasOrigin"); }
inline NSString* link() { return LP_STR("net.morvane.lw.link"); }
inline NSString* linkTempo() { return LP_STR("net.morvane.lw.linkTempo"); }
inline NSString* linkQuantum() { return LP_STR("net.morvane.lw.linkQuantum"); }
inline NSString* name() { return LP_STR("name"); }

inline constexpr float kDefaultWidth = 512.0f;
inline constexpr float kDefaultHeight = 384.0f;
inline constexpr float kSmallestSide = 16.0f;
inline constexpr float kLargestSide = 16384.0f;

// The boolean option under key (absent or unsuitable: false).
BOOL flag(const NSDictionary* options, NSString* key);
// The boolean option under key, or `fallback` when it is absent.
BOOL flag(const NSDictionary* options, NSString* key, BOOL fallback);

// Content width and height in windowed mode: below 16 (or not a number)
// gives the default, above 16384 gives 16384.
float windowedWidth(const NSDictionary* options);
float windowedHeight(const NSDictionary* options);

// The 0-based index of the screen to cover, or -1 for the windowed mode:
// "net.morvane.lw.screen" N >= 1 selects screen N - 1, lowered to the last
// screen; 0, negative or absent (or no screens at all) gives -1.
int coveredScreenIndex(const NSDictionary* options, NSUInteger screenCount);

// "net.morvane.lw.parameters" as a signed 32-bit integer (0 when absent):
// 0 no panel, 1 a utility panel, anything else the HUD-style panel.
int parametersMode(const NSDictionary* options);

// The autosave name when it is a non-empty string, else nil.
NSString* frameAutosaveName(const NSDictionary* options);

// The content aspect ratio R (width R to height 1), or 0 for none. A value
// that is not a finite positive number keeps no ratio.
double contentAspectRatio(const NSDictionary* options);

// The application display name: the "name" entry when it is a non-empty
// string, otherwise the last path component of the executable's path.
Ref<NSString> applicationDisplayName(const NSDictionary* options, const NSString* executablePath);

// Two numbers, written "A,B" (a comma, an "x" or blanks between them) or as
// an array of two numbers; false when the value is anything else.
bool numberPair(const NSObject* value, double* a, double* b);

// The canvas the window is one tile of: "net.morvane.lw.canvasSize" two
// positive numbers up to 16384, "net.morvane.lw.canvasOrigin" the tile's
// lower-left corner on it (absent: 0, 0). False, with no canvas, when the
// size is absent or unusable, or the origin present and unusable.
bool canvasTile(const NSDictionary* options, double size[2], double origin[2]);

// The shared clock's reference tempo, "net.morvane.lw.linkTempo": a number
// of beats a minute, held between 20 and 999 (the tempos Link takes); 120
// when absent or not a finite number above 0.
double linkReferenceTempo(const NSDictionary* options);
// The beats of one phase cycle, "net.morvane.lw.linkQuantum": a number held
// between 1 and 64; 4 when absent or not a finite number above 0.
double linkPhaseQuantum(const NSDictionary* options);

}  // namespace lp::options

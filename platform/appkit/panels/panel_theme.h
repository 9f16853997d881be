// The look of a panel's controls, chosen by the panel's style: a HUD
// panel (NSHUDWindowMask) is dark and translucent with white text, every
// other panel (utility panels among them) light grey with black text, as
// the platform draws them.
//
// What the caller may rely on:
//  - themeForStyleMask answers Hud exactly when the HUD bit is set.
//  - applyPanelTheme sets every colour and the metrics of the current Dear
//    ImGui style; windowBackground is the colour the panel's content is
//    filled with (straight, not premultiplied, alpha).
#pragma once

#include "platform/runtime/objc_types.h"

struct ImGuiStyle;

namespace lp::appkit {

enum class PanelTheme { Hud, Light };

PanelTheme themeForStyleMask(NSUInteger styleMask);

struct PanelColor {
  float red = 0, green = 0, blue = 0, alpha = 0;
};

// The fill behind the controls.
PanelColor windowBackground(PanelTheme theme);
// The colour of text that says nothing of its own colour (control titles).
PanelColor textColor(PanelTheme theme);

void applyPanelTheme(ImGuiStyle& style, PanelTheme theme);

}  // namespace lp::appkit

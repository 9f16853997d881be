#include "platform/appkit/panels/panel_theme.h"

#include <imgui.h>

#include "platform/appkit/windows/ns_window.h"

namespace lp::appkit {
namespace {

ImVec4 im(PanelColor c) { return ImVec4(c.red, c.green, c.blue, c.alpha); }

// The platform's HUD panels: near-black at 86% opacity, so what lies
// behind shows faintly where a compositor blends; controls in translucent
// white.
constexpr PanelColor kHudBackground{0.11f, 0.11f, 0.11f, 0.86f};
// The platform's window grey.
constexpr PanelColor kLightBackground{0.93f, 0.93f, 0.93f, 1.0f};

void hudColors(ImGuiStyle& style) {
  ImGui::StyleColorsDark(&style);
  ImVec4* c = style.Colors;
  const ImVec4 white(1, 1, 1, 1);
  auto veil = [](float a) { return ImVec4(1, 1, 1, a); };
  c[ImGuiCol_Text] = white;
  c[ImGuiCol_TextDisabled] = veil(0.45f);
  c[ImGuiCol_WindowBg] = im(kHudBackground);
  c[ImGuiCol_PopupBg] = ImVec4(0.13f, 0.13f, 0.13f, 0.96f);
  c[ImGuiCol_Border] = veil(0.22f);
  c[ImGuiCol_FrameBg] = veil(0.14f);
  c[ImGuiCol_FrameBgHovered] = veil(0.22f);
  c[ImGuiCol_FrameBgActive] = veil(0.30f);
  c[ImGuiCol_CheckMark] = white;
  c[ImGuiCol_SliderGrab] = veil(0.80f);
  c[ImGuiCol_SliderGrabActive] = white;
  c[ImGuiCol_Button] = veil(0.16f);
  c[ImGuiCol_ButtonHovered] = veil(0.26f);
  c[ImGuiCol_ButtonActive] = veil(0.36f);
  c[ImGuiCol_Header] = veil(0.20f);
  c[ImGuiCol_HeaderHovered] = veil(0.30f);
  c[ImGuiCol_HeaderActive] = veil(0.40f);
  c[ImGuiCol_TextSelectedBg] = veil(0.35f);
}

void lightColors(ImGuiStyle& style) {
  ImGui::StyleColorsLight(&style);
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = ImVec4(0, 0, 0, 1);
  c[ImGuiCol_WindowBg] = im(kLightBackground);
  c[ImGuiCol_FrameBg] = ImVec4(1, 1, 1, 1);
  c[ImGuiCol_Border] = ImVec4(0, 0, 0, 0.25f);
}

}  // namespace

PanelTheme themeForStyleMask(NSUInteger styleMask) {
  return (styleMask & NSWindowStyleMaskHUDWindow) ? PanelTheme::Hud : PanelTheme::Light;
}

PanelColor windowBackground(PanelTheme theme) { return theme == PanelTheme::Hud ? kHudBackground : kLightBackground; }

PanelColor textColor(PanelTheme theme) {
  return theme == PanelTheme::Hud ? PanelColor{1, 1, 1, 1} : PanelColor{0, 0, 0, 1};
}

void applyPanelTheme(ImGuiStyle& style, PanelTheme theme) {
  style = ImGuiStyle();
  if (theme == PanelTheme::Hud) {
    hudColors(style);
  } else {
    lightColors(style);
  }
  // The views place every control themselves: no padding around the
  // content, no scroll bars, a small rounding as the platform's controls
  // have.
  style.WindowPadding = ImVec2(0, 0);
  style.WindowBorderSize = 0;
  style.WindowRounding = 0;
  style.FrameRounding = 4;
  style.GrabRounding = 4;
  style.PopupRounding = 4;
  style.FrameBorderSize = theme == PanelTheme::Light ? 1.0f : 0.0f;
  style.FramePadding = ImVec2(5, 3);
  style.ItemSpacing = ImVec2(4, 4);
  style.ItemInnerSpacing = ImVec2(4, 4);
}

}  // namespace lp::appkit

#include "platform/appkit/panels/panel_view_walker.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstdio>

#include "platform/appkit/controls/ns_button.h"
#include "platform/appkit/media/ns_color.h"
#include "platform/appkit/controls/ns_color_well.h"
#include "platform/appkit/media/ns_image.h"
#include "platform/appkit/controls/ns_image_view.h"
#include "platform/appkit/controls/ns_pop_up_button.h"
#include "platform/appkit/controls/ns_slider.h"
#include "platform/appkit/controls/ns_stepper.h"
#include "platform/appkit/controls/ns_text_field.h"
#include "platform/foundation/value_conversions.h"

namespace lp::appkit {

PanelImageTextures::~PanelImageTextures() = default;

namespace {

ImVec2 topLeft(NSRect r) { return ImVec2(static_cast<float>(r.origin.x), static_cast<float>(r.origin.y)); }
ImVec2 bottomRight(NSRect r) {
  return ImVec2(static_cast<float>(r.origin.x + r.size.width), static_cast<float>(r.origin.y + r.size.height));
}
NSRect rectOf(ImVec2 min, ImVec2 max) { return NSMakeRect(min.x, min.y, max.x - min.x, max.y - min.y); }
NSRect lastItemRect() { return rectOf(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

ImU32 colorOf(const NSColor* color) {
  CGFloat r = 0, g = 0, b = 0, a = 1;
  if (color) color->getRed(&r, &g, &b, &a);
  return ImGui::GetColorU32(ImVec4(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                                   static_cast<float>(a)));
}

// Puts the next control at the frame's left edge, as wide as the frame and
// centred in its height (a frame lower than a control keeps its top).
void placeControl(NSRect frame, float height) {
  const float spare = std::max(0.0f, static_cast<float>(frame.size.height) - height);
  ImGui::SetCursorScreenPos(ImVec2(static_cast<float>(frame.origin.x), static_cast<float>(frame.origin.y) + spare / 2));
  ImGui::SetNextItemWidth(static_cast<float>(frame.size.width));
}

std::string textOf(const NSControl* control) { return control->stringValue()->str(); }

// The classes below are matched most derived first: a subclass of a
// control is drawn as that control.
template <class T>
T* viewAs(NSView* view) {
  return lp::as<T>(static_cast<NSObject*>(view));
}

bool pressedOnce(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

}  // namespace

struct PanelViewWalker::Place {
  double left = 0;    // the view's superview's bottom-left corner, y up from the content's bottom
  double bottom = 0;
};

std::vector<PanelItem> PanelViewWalker::walk(NSView* root, PanelTheme theme, PanelImageTextures* textures) {
  items_.clear();
  theme_ = theme;
  textures_ = textures;
  contentHeight_ = root ? root->frame().size.height : 0;
  if (root && !root->isHidden()) {
    // The content view stands at the content's origin whatever its frame says.
    const NSRect bounds = root->bounds();
    const Place inside{0, 0};
    ImGui::PushClipRect(ImVec2(0, 0), ImVec2(static_cast<float>(bounds.size.width), static_cast<float>(bounds.size.height)),
                        true);
    drawView(root, NSMakeRect(0, 0, bounds.size.width, bounds.size.height));
    const std::vector<Ref<NSView>> subviews = root->subviewList();
    for (const Ref<NSView>& sub : subviews) walkView(sub, inside);
    ImGui::PopClipRect();
  }
  // Fields that lost the keyboard take the control's text again.
  for (auto it = editing_.begin(); it != editing_.end();) {
    const bool drawn = std::any_of(items_.begin(), items_.end(), [&](const PanelItem& i) { return i.view == it->first; });
    it = drawn ? std::next(it) : editing_.erase(it);
  }
  textures_ = nullptr;
  return std::move(items_);
}

void PanelViewWalker::walkView(NSView* view, const Place& place) {
  if (view->isHidden()) return;
  Ref<NSView> keep(view);  // an action sent from here may take it out of the tree
  const NSRect f = view->frame();
  const double left = place.left + f.origin.x;
  const double bottom = place.bottom + f.origin.y;
  const NSRect frame = NSMakeRect(left, contentHeight_ - (bottom + f.size.height), f.size.width, f.size.height);
  view->setNeedsDisplay(NO);
  ImGui::PushClipRect(topLeft(frame), bottomRight(frame), true);
  ImGui::PushID(view);
  drawView(view, frame);
  const std::vector<Ref<NSView>> subviews = view->subviewList();
  for (const Ref<NSView>& sub : subviews) walkView(sub, Place{left, bottom});
  ImGui::PopID();
  ImGui::PopClipRect();
}

void PanelViewWalker::drawView(NSView* view, NSRect frame) {
  auto* control = viewAs<NSControl>(view);
  if (!control) return;
  const bool disabled = !control->isEnabled();
  if (disabled) ImGui::BeginDisabled();
  if (auto* field = viewAs<NSTextField>(view)) {
    field->isEditable() ? textField(view, frame) : label(view, frame);
  } else if (viewAs<NSSlider>(view)) {
    slider(view, frame);
  } else if (viewAs<NSButton>(view)) {
    button(view, frame);
  } else if (viewAs<NSStepper>(view)) {
    stepper(view, frame);
  } else if (viewAs<NSPopUpButton>(view)) {
    popUp(view, frame);
  } else if (viewAs<NSColorWell>(view)) {
    colorWell(view, frame);
  } else if (viewAs<NSImageView>(view)) {
    imageWell(view, frame);
  }
  if (disabled) ImGui::EndDisabled();
}

void PanelViewWalker::note(const NSView* view, PanelItemKind kind, NSRect frame, NSRect widget) {
  items_.push_back(PanelItem{view, kind, frame, widget});
}

void PanelViewWalker::label(NSView* view, NSRect frame) {
  auto* field = static_cast<NSTextField*>(view);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (field->drawsBackground()) draw->AddRectFilled(topLeft(frame), bottomRight(frame), colorOf(field->backgroundColor()));
  if (field->isBordered() || field->isBezeled()) {
    draw->AddRect(topLeft(frame), bottomRight(frame), ImGui::GetColorU32(ImGuiCol_Border));
  }
  const std::string text = textOf(field);
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  float x = static_cast<float>(frame.origin.x);
  const float spare = static_cast<float>(frame.size.width) - size.x;
  if (field->alignment() == NSTextAlignmentRight) {
    x += spare;
  } else if (field->alignment() == NSTextAlignmentCenter) {
    x += spare / 2;
  }
  const float y = static_cast<float>(frame.origin.y) + (static_cast<float>(frame.size.height) - size.y) / 2;
  ImU32 color = colorOf(field->textColor());
  if (!field->isEnabled()) color = ImGui::GetColorU32(ImGuiCol_TextDisabled);
  draw->AddText(ImVec2(x, y), color, text.c_str());
  note(view, PanelItemKind::Label, frame, NSMakeRect(x, y, size.x, size.y));
}

void PanelViewWalker::textField(NSView* view, NSRect frame) {
  auto* field = static_cast<NSTextField*>(view);
  auto found = editing_.find(view);
  // While the user types, the field shows what was typed; otherwise its
  // value.
  std::string text = found != editing_.end() ? found->second : textOf(field);
  int colors = 0;
  ImGui::PushStyleColor(ImGuiCol_Text, colorOf(field->textColor()));
  ++colors;
  if (field->drawsBackground()) {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, colorOf(field->backgroundColor()));
    ++colors;
  }
  placeControl(frame, ImGui::GetFrameHeight());
  const bool returned = ImGui::InputText("##text", &text, ImGuiInputTextFlags_EnterReturnsTrue);
  const bool left = ImGui::IsItemDeactivatedAfterEdit();
  const bool active = ImGui::IsItemActive();
  ImGui::PopStyleColor(colors);
  note(view, PanelItemKind::TextField, frame, lastItemRect());
  if (active) {
    editing_[view] = text;
  } else {
    editing_.erase(view);
  }
  // Return sends the action even when nothing changed, as on the platform;
  // leaving the field only when something did.
  if (returned || (left && text != textOf(field))) field->performUserEdit(NSString::create(text));
}

void PanelViewWalker::slider(NSView* view, NSRect frame) {
  auto* s = static_cast<NSSlider*>(view);
  double value = s->doubleValue();
  const double lo = s->minValue();
  const double hi = std::max(s->minValue(), s->maxValue());
  placeControl(frame, ImGui::GetFrameHeight());
  const bool moved = ImGui::SliderScalar("##slider", ImGuiDataType_Double, &value, &lo, &hi, "%.3g");
  note(view, PanelItemKind::Slider, frame, lastItemRect());
  if (moved) s->performUserEdit(value);
}

void PanelViewWalker::button(NSView* view, NSRect frame) {
  auto* b = static_cast<NSButton*>(view);
  const std::string title = b->title() ? b->title()->str() : std::string();
  const std::string label = title + "##button";
  const bool on = b->state() == NSControlStateValueOn;
  bool clicked = false;
  PanelItemKind kind = PanelItemKind::Checkbox;
  switch (b->buttonType()) {
    case NSButtonTypeSwitch:
    case NSButtonTypePushOnPushOff:
    case NSButtonTypeToggle:
    case NSButtonTypeOnOff: {
      placeControl(frame, ImGui::GetFrameHeight());
      bool shown = on;
      clicked = ImGui::Checkbox(label.c_str(), &shown);
      break;
    }
    case NSButtonTypeRadio:
      placeControl(frame, ImGui::GetFrameHeight());
      clicked = ImGui::RadioButton(label.c_str(), on);
      break;
    default:
      kind = PanelItemKind::Button;
      placeControl(frame, ImGui::GetFrameHeight());
      clicked = ImGui::Button(label.c_str(), ImVec2(static_cast<float>(frame.size.width), 0));
      break;
  }
  note(view, kind, frame, lastItemRect());
  if (clicked) b->performClick(nullptr);
}

void PanelViewWalker::stepper(NSView* view, NSRect frame) {
  auto* s = static_cast<NSStepper*>(view);
  // The platform's stepper is two arrows and nothing else; here the value
  // stands beside them, since the panel has no other place showing it.
  const float h = ImGui::GetFrameHeight();
  const float arrows = 2 * h + ImGui::GetStyle().ItemInnerSpacing.x;
  placeControl(frame, h);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  char text[64];
  std::snprintf(text, sizeof text, "%g", s->doubleValue());
  const float valueWidth = std::max(0.0f, static_cast<float>(frame.size.width) - arrows - ImGui::GetStyle().ItemSpacing.x);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(start, ImVec2(start.x + valueWidth, start.y + h), ImGui::GetColorU32(ImGuiCol_FrameBg),
                      ImGui::GetStyle().FrameRounding);
  draw->AddText(ImVec2(start.x + ImGui::GetStyle().FramePadding.x, start.y + ImGui::GetStyle().FramePadding.y),
                ImGui::GetColorU32(ImGuiCol_Text), text);
  ImGui::SetCursorScreenPos(ImVec2(static_cast<float>(frame.origin.x + frame.size.width) - arrows, start.y));
  ImGui::PushButtonRepeat(true);
  const bool down = ImGui::ArrowButton("##down", ImGuiDir_Down);
  ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
  const bool up = ImGui::ArrowButton("##up", ImGuiDir_Up);
  ImGui::PopButtonRepeat();
  note(view, PanelItemKind::Stepper, frame, rectOf(start, ImGui::GetItemRectMax()));
  if (down) s->performUserStep(NO);
  if (up) s->performUserStep(YES);
}

void PanelViewWalker::popUp(NSView* view, NSRect frame) {
  auto* menu = static_cast<NSPopUpButton*>(view);
  NSString* chosen = menu->titleOfSelectedItem();
  const std::string preview = chosen ? chosen->str() : std::string();
  placeControl(frame, ImGui::GetFrameHeight());
  NSInteger picked = -1;
  const bool open = ImGui::BeginCombo("##menu", preview.c_str());
  const NSRect widget = lastItemRect();
  if (open) {
    for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
      const bool selected = i == menu->indexOfSelectedItem();
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(menu->itemTitleAtIndex(i)->str().c_str(), selected)) picked = i;
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  note(view, PanelItemKind::PopUp, frame, widget);
  if (picked >= 0) menu->performUserSelect(picked);
}

void PanelViewWalker::colorWell(NSView* view, NSRect frame) {
  auto* well = static_cast<NSColorWell*>(view);
  CGFloat r = 1, g = 1, b = 1, a = 1;
  well->color()->getRed(&r, &g, &b, &a);
  float rgba[4] = {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a)};
  const bool alpha = well->showsAlpha();
  const ImGuiColorEditFlags shown = alpha ? ImGuiColorEditFlags_AlphaPreviewHalf : ImGuiColorEditFlags_NoAlpha;
  const float h = ImGui::GetFrameHeight();
  placeControl(frame, h);
  if (ImGui::ColorButton("##well", ImVec4(rgba[0], rgba[1], rgba[2], rgba[3]), shown | ImGuiColorEditFlags_NoDragDrop,
                         ImVec2(static_cast<float>(frame.size.width), h))) {
    ImGui::OpenPopup("chooser");
  }
  note(view, PanelItemKind::ColorWell, frame, lastItemRect());
  if (ImGui::BeginPopup("chooser")) {
    const ImGuiColorEditFlags picker = (alpha ? ImGuiColorEditFlags_AlphaBar : ImGuiColorEditFlags_NoAlpha) |
                                       ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_PickerHueBar;
    ImGui::SetNextItemWidth(std::min(180.0f, ImGui::GetIO().DisplaySize.x - 16));
    const bool changed = ImGui::ColorPicker4("##chooser", rgba, picker);
    ImGui::EndPopup();
    if (changed) well->performUserEdit(NSColor::colorWithCalibratedRed(rgba[0], rgba[1], rgba[2], alpha ? rgba[3] : 1.0));
  }
}

void PanelViewWalker::imageWell(NSView* view, NSRect frame) {
  auto* well = static_cast<NSImageView*>(view);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 min = topLeft(frame);
  const ImVec2 max = bottomRight(frame);
  const float rounding = ImGui::GetStyle().FrameRounding;
  draw->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_FrameBg), rounding);
  draw->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border), rounding);
  const float inset = 3;
  const float boxW = std::max(0.0f, max.x - min.x - 2 * inset);
  const float boxH = std::max(0.0f, max.y - min.y - 2 * inset);
  if (NSImage* image = well->image(); image && image->pixelsWide() > 0 && image->pixelsHigh() > 0) {
    // As large as fits, proportions kept, centred.
    const float scale = std::min(boxW / static_cast<float>(image->pixelsWide()), boxH / static_cast<float>(image->pixelsHigh()));
    const float w = static_cast<float>(image->pixelsWide()) * scale;
    const float h = static_cast<float>(image->pixelsHigh()) * scale;
    const ImVec2 at(min.x + inset + (boxW - w) / 2, min.y + inset + (boxH - h) / 2);
    if (void* texture = textures_ ? textures_->textureFor(image) : nullptr) {
      draw->AddImage(static_cast<ImTextureID>(texture), at, ImVec2(at.x + w, at.y + h));
    }
  } else if (well->isEditable()) {
    const char* hint = "Drop an image";
    const ImVec2 size = ImGui::CalcTextSize(hint);
    draw->AddText(ImVec2(min.x + (max.x - min.x - size.x) / 2, min.y + (max.y - min.y - size.y) / 2),
                  ImGui::GetColorU32(ImGuiCol_TextDisabled), hint);
  }
  ImGui::SetCursorScreenPos(min);
  ImGui::InvisibleButton("##image", ImVec2(std::max(1.0f, max.x - min.x), std::max(1.0f, max.y - min.y)));
  const bool hovered = ImGui::IsItemHovered();
  note(view, PanelItemKind::ImageWell, frame, lastItemRect());
  if (hovered && well->image() && (pressedOnce(ImGuiKey_Delete) || pressedOnce(ImGuiKey_Backspace))) {
    well->performUserClear();
  }
}

}  // namespace lp::appkit

#include "platform/appkit/panels/panel_view_walker.h"

#include <imgui.h>
#include <imgui_internal.h>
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
#include "platform/appkit/controls/point_pad.h"
#include "platform/appkit/views/ns_scroll_view.h"
#include "platform/foundation/ns_url.h"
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
  return ImGui::GetColorU32(
      ImVec4(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a)));
}

// A text field's colours: the theme's where the field keeps the
// appearance's own (see NSTextField).
ImU32 textColorOf(const NSTextField* field) {
  return field->usesSystemTextColor() ? ImGui::GetColorU32(ImGuiCol_Text) : colorOf(field->textColor());
}
ImU32 backgroundOf(const NSTextField* field) {
  return field->usesSystemBackgroundColor() ? ImGui::GetColorU32(ImGuiCol_FrameBg) : colorOf(field->backgroundColor());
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
bool pressedOrRepeated(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); }

// Keys a focused control takes: not while a field takes the typing.
bool keysForFocus() { return !ImGui::IsAnyItemActive() && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId); }

constexpr const char* kEllipsis = "\u2026";
constexpr float kScrollerWidth = 7;
constexpr float kShortestGrab = 16;
constexpr double kWheelStep = 40;  // view units a notch of the wheel moves

// As much of `text` as fits `width`, cut at a character and ended with an
// ellipsis; the text itself when it fits.
std::string elided(const std::string& text, float width) {
  if (ImGui::CalcTextSize(text.c_str()).x <= width) return text;
  // Three dots where the font has no ellipsis.
  const char* ellipsis = ImGui::GetFont()->FindGlyphNoFallback(0x2026) ? kEllipsis : "...";
  const float room = width - ImGui::CalcTextSize(ellipsis).x;
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t next = i + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    if (ImGui::CalcTextSize(text.c_str(), text.c_str() + next).x > room) break;
    end = next;
    i = next;
  }
  return text.substr(0, end) + ellipsis;
}

}  // namespace

struct PanelViewWalker::Place {
  double left = 0;  // the view's superview's bottom-left corner, y up from the content's bottom
  double bottom = 0;
};

std::vector<PanelItem> PanelViewWalker::walk(NSView* root, PanelTheme theme, PanelImageTextures* textures) {
  items_.clear();
  theme_ = theme;
  textures_ = textures;
  contentHeight_ = root ? root->frame().size.height : 0;
  moveFocus();
  order_.clear();
  if (root && !root->isHidden()) {
    // The content view stands at the content's origin whatever its frame says.
    root->viewWillDraw();
    const NSRect bounds = root->bounds();
    const Place inside{0, 0};
    ImGui::PushClipRect(ImVec2(0, 0),
                        ImVec2(static_cast<float>(bounds.size.width), static_cast<float>(bounds.size.height)), true);
    drawView(root, NSMakeRect(0, 0, bounds.size.width, bounds.size.height));
    const std::vector<Ref<NSView>> subviews = root->subviewList();
    for (const Ref<NSView>& sub : subviews) walkView(sub, inside);
    ImGui::PopClipRect();
  }
  // Fields that lost the keyboard take the control's text again.
  for (auto it = editing_.begin(); it != editing_.end();) {
    const bool drawn =
        std::any_of(items_.begin(), items_.end(), [&](const PanelItem& i) { return i.view == it->first; });
    it = drawn ? std::next(it) : editing_.erase(it);
  }
  if (std::find(order_.begin(), order_.end(), focus_) == order_.end()) focus_ = nullptr;
  focusMoved_ = false;
  textures_ = nullptr;
  return std::move(items_);
}

void PanelViewWalker::moveFocus() {
  // Tab and Shift+Tab go along the controls in the order they were drawn
  // last, round from the last to the first; a pop-up open above them
  // keeps the keys.
  if (!pressedOrRepeated(ImGuiKey_Tab) || order_.empty() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
    return;
  }
  const bool back = ImGui::GetIO().KeyShift;
  const auto at = std::find(order_.begin(), order_.end(), focus_);
  const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(order_.size());
  std::ptrdiff_t index = at - order_.begin();
  if (at == order_.end()) {
    index = back ? count - 1 : 0;
  } else {
    index = (index + (back ? count - 1 : 1)) % count;
  }
  focus_ = order_[static_cast<std::size_t>(index)];
  focusMoved_ = true;
  // A field being typed in lets go of the keyboard, and takes its text as
  // when it loses it any other way.
  ImGui::ClearActiveID();
}

bool PanelViewWalker::takesFocus(const NSView* view) {
  order_.push_back(view);
  if (ImGui::IsItemActivated()) focus_ = view;
  return focus_ == view;
}

void PanelViewWalker::ringFocus(const NSView* view) {
  if (focus_ != view) return;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - 1, min.y - 1), ImVec2(max.x + 1, max.y + 1),
                                      ImGui::GetColorU32(ImGuiCol_NavHighlight), ImGui::GetStyle().FrameRounding, 0, 2);
}

void PanelViewWalker::walkView(NSView* view, const Place& place) {
  if (view->isHidden()) return;
  Ref<NSView> keep(view);  // an action sent from here may take it out of the tree
  view->viewWillDraw();
  const NSRect f = view->frame();
  const double left = place.left + f.origin.x;
  const double bottom = place.bottom + f.origin.y;
  const NSRect frame = NSMakeRect(left, contentHeight_ - (bottom + f.size.height), f.size.width, f.size.height);
  view->setNeedsDisplay(NO);
  ImGui::PushClipRect(topLeft(frame), bottomRight(frame), true);
  ImGui::PushID(view);
  drawView(view, frame);
  const std::size_t firstItem = items_.size();
  const std::vector<Ref<NSView>> subviews = view->subviewList();
  for (const Ref<NSView>& sub : subviews) walkView(sub, Place{left, bottom});
  if (auto* scroll = viewAs<NSScrollView>(view)) keepFocusInView(scroll, frame, firstItem);
  ImGui::PopID();
  ImGui::PopClipRect();
}

void PanelViewWalker::drawView(NSView* view, NSRect frame) {
  if (auto* scroll = viewAs<NSScrollView>(view)) {
    scrollView(scroll, frame);
    return;
  }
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
  } else if (viewAs<PointPad>(view)) {
    pointPad(view, frame);
  }
  if (disabled) ImGui::EndDisabled();
}

void PanelViewWalker::note(const NSView* view, PanelItemKind kind, NSRect frame, NSRect widget) {
  items_.push_back(PanelItem{view, kind, frame, widget, {}, view && view == focus_, {}});
}

void PanelViewWalker::noteText(const std::string& shown, const std::string& whole, NSRect box) {
  items_.back().text = shown;
  items_.back().textBox = box;
  if (shown == whole) return;
  // Cut: the pointer over the control shows all of it, unless a pop-up
  // (a menu, a chooser) stands over the control.
  const NSView* view = items_.back().view;
  const NSRect frame = items_.back().frame;
  if (!ImGui::IsMouseHoveringRect(topLeft(frame), bottomRight(frame)) ||
      ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
    return;
  }
  ImGui::SetTooltip("%s", whole.c_str());
  note(view, PanelItemKind::Tooltip, frame, frame);
  items_.back().text = whole;
}

void PanelViewWalker::scrollView(NSScrollView* scroll, NSRect frame) {
  // Scrolled before its document is read, so that the rows are drawn
  // where the wheel or the scroller has just put them.
  const ImVec2 min = topLeft(frame);
  const ImVec2 max = bottomRight(frame);
  const float wheel = ImGui::GetIO().MouseWheel;
  if (wheel != 0 && ImGui::IsMouseHoveringRect(min, max) && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
    scroll->scrollToOffset(scroll->scrollOffset() - wheel * kWheelStep);
  }
  NSRect bar =
      NSMakeRect(frame.origin.x + frame.size.width - kScrollerWidth, frame.origin.y, kScrollerWidth, frame.size.height);
  if (scroll->showsVerticalScroller()) {
    const double visible = frame.size.height;
    const double whole = visible + scroll->maxScrollOffset();
    const float track = static_cast<float>(frame.size.height);
    const float grab = std::min(track, std::max(kShortestGrab, static_cast<float>(track * visible / whole)));
    ImGui::SetCursorScreenPos(topLeft(bar));
    ImGui::InvisibleButton("##scroller", ImVec2(kScrollerWidth, std::max(1.0f, track)));
    if (ImGui::IsItemActive() && track > grab) {
      // The grab's middle follows the pointer.
      const float at = ImGui::GetIO().MousePos.y - static_cast<float>(frame.origin.y) - grab / 2;
      scroll->scrollToOffset(std::clamp(at / (track - grab), 0.0f, 1.0f) * scroll->maxScrollOffset());
    }
    const bool held = ImGui::IsItemActive() || ImGui::IsItemHovered();
    const float top = static_cast<float>(frame.origin.y) +
                      (track - grab) * static_cast<float>(scroll->scrollOffset() / scroll->maxScrollOffset());
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(topLeft(bar), bottomRight(bar), ImGui::GetColorU32(ImGuiCol_ScrollbarBg));
    draw->AddRectFilled(
        ImVec2(min.x + static_cast<float>(frame.size.width) - kScrollerWidth + 1, top), ImVec2(max.x - 1, top + grab),
        ImGui::GetColorU32(held ? ImGuiCol_ScrollbarGrabActive : ImGuiCol_ScrollbarGrab), kScrollerWidth / 2);
    note(scroll, PanelItemKind::Scroller, frame, NSMakeRect(bar.origin.x, top, kScrollerWidth, grab));
  }
}

void PanelViewWalker::keepFocusInView(NSScrollView* scroll, NSRect frame, std::size_t firstItem) {
  if (!focusMoved_ || !focus_) return;
  for (std::size_t i = firstItem; i < items_.size(); ++i) {
    if (items_[i].view != focus_) continue;
    // The focused control's frame in the document, y down from its top.
    const NSRect& r = items_[i].frame;
    scroll->scrollSpanToVisible(r.origin.y - frame.origin.y + scroll->scrollOffset(), r.size.height);
    return;
  }
}

void PanelViewWalker::label(NSView* view, NSRect frame) {
  auto* field = static_cast<NSTextField*>(view);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (field->drawsBackground()) draw->AddRectFilled(topLeft(frame), bottomRight(frame), backgroundOf(field));
  if (field->isBordered() || field->isBezeled()) {
    draw->AddRect(topLeft(frame), bottomRight(frame), ImGui::GetColorU32(ImGuiCol_Border));
  }
  const std::string whole = textOf(field);
  // A label too long for its frame keeps its beginning.
  const std::string text = elided(whole, static_cast<float>(frame.size.width));
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  float x = static_cast<float>(frame.origin.x);
  const float spare = static_cast<float>(frame.size.width) - size.x;
  if (field->alignment() == NSTextAlignmentRight) {
    x += spare;
  } else if (field->alignment() == NSTextAlignmentCenter) {
    x += spare / 2;
  }
  const float y = static_cast<float>(frame.origin.y) + (static_cast<float>(frame.size.height) - size.y) / 2;
  ImU32 color = textColorOf(field);
  if (!field->isEnabled()) color = ImGui::GetColorU32(ImGuiCol_TextDisabled);
  draw->AddText(ImVec2(x, y), color, text.c_str());
  note(view, PanelItemKind::Label, frame, NSMakeRect(x, y, size.x, size.y));
  noteText(text, whole, NSMakeRect(x, y, size.x, size.y));
}

void PanelViewWalker::textField(NSView* view, NSRect frame) {
  auto* field = static_cast<NSTextField*>(view);
  auto found = editing_.find(view);
  // While the user types, the field shows what was typed; otherwise its
  // value.
  std::string text = found != editing_.end() ? found->second : textOf(field);
  // A field in the appearance's own colours is drawn in the theme's (its
  // hovered and active states too); colours of its own are kept.
  int colors = 0;
  if (!field->usesSystemTextColor()) {
    ImGui::PushStyleColor(ImGuiCol_Text, colorOf(field->textColor()));
    ++colors;
  }
  if (field->drawsBackground() && !field->usesSystemBackgroundColor()) {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, colorOf(field->backgroundColor()));
    ++colors;
  }
  placeControl(frame, ImGui::GetFrameHeight());
  // Focus given by Tab starts the typing, as a click would.
  if (focusMoved_ && focus_ == view) ImGui::SetKeyboardFocusHere();
  // Escape gives the field its text back and leaves it: the edit is
  // cancelled, nothing is sent.
  const bool returned = ImGui::InputText("##text", &text, ImGuiInputTextFlags_EnterReturnsTrue);
  const bool left = ImGui::IsItemDeactivatedAfterEdit();
  const bool active = ImGui::IsItemActive();
  ImGui::PopStyleColor(colors);
  takesFocus(view);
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
  // No text inside: the knob would cover it. The value stands in a field
  // of its own beside the slider.
  bool moved = ImGui::SliderScalar("##slider", ImGuiDataType_Double, &value, &lo, &hi, "",
                                   ImGuiSliderFlags_NoInput | ImGuiSliderFlags_AlwaysClamp);
  if (takesFocus(view) && keysForFocus() && hi > lo) {
    // The arrows move the knob a hundredth of the range.
    const double step = (hi - lo) / 100;
    const bool up = pressedOrRepeated(ImGuiKey_RightArrow) || pressedOrRepeated(ImGuiKey_UpArrow);
    const bool down = pressedOrRepeated(ImGuiKey_LeftArrow) || pressedOrRepeated(ImGuiKey_DownArrow);
    if (up != down) {
      value = std::clamp(value + (up ? step : -step), lo, hi);
      moved = true;
    }
  }
  ringFocus(view);
  note(view, PanelItemKind::Slider, frame, lastItemRect());
  if (moved) s->performUserEdit(value);
}

void PanelViewWalker::button(NSView* view, NSRect frame) {
  auto* b = static_cast<NSButton*>(view);
  const std::string whole = b->title() ? b->title()->str() : std::string();
  const bool on = b->state() == NSControlStateValueOn;
  PanelItemKind kind = PanelItemKind::Checkbox;
  bool radio = false;
  switch (b->buttonType()) {
    case NSButtonTypeSwitch:
    case NSButtonTypePushOnPushOff:
    case NSButtonTypeToggle:
    case NSButtonTypeOnOff:
      break;
    case NSButtonTypeRadio:
      radio = true;
      break;
    default:
      kind = PanelItemKind::Button;
      break;
  }
  // The title stands right of the box (a square, or a radio button's
  // circle, of the control's height), or inside a push button's padding.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float mark = ImGui::GetFrameHeight();
  const float width = static_cast<float>(frame.size.width);
  const float room =
      kind == PanelItemKind::Button ? width - 2 * style.FramePadding.x : width - mark - style.ItemInnerSpacing.x;
  const std::string title = elided(whole, room);
  const std::string label = title + "##button";
  placeControl(frame, mark);
  bool clicked = false;
  if (kind == PanelItemKind::Button) {
    clicked = ImGui::Button(label.c_str(), ImVec2(width, 0));
  } else if (radio) {
    clicked = ImGui::RadioButton(label.c_str(), on);
  } else {
    bool shown = on;
    clicked = ImGui::Checkbox(label.c_str(), &shown);
  }
  if (takesFocus(view) && keysForFocus() && (pressedOnce(ImGuiKey_Space) || pressedOnce(ImGuiKey_Enter)))
    clicked = true;
  ringFocus(view);
  const NSRect widget = lastItemRect();
  note(view, kind, frame, widget);
  const ImVec2 size = ImGui::CalcTextSize(title.c_str());
  float x = static_cast<float>(widget.origin.x) + mark + style.ItemInnerSpacing.x;
  if (kind == PanelItemKind::Button) {
    x = static_cast<float>(widget.origin.x) +
        std::max(style.FramePadding.x, (static_cast<float>(widget.size.width) - size.x) / 2);
  }
  noteText(title, whole, NSMakeRect(x, widget.origin.y + style.FramePadding.y, size.x, size.y));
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
  const float valueWidth =
      std::max(0.0f, static_cast<float>(frame.size.width) - arrows - ImGui::GetStyle().ItemSpacing.x);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(start, ImVec2(start.x + valueWidth, start.y + h), ImGui::GetColorU32(ImGuiCol_FrameBg),
                      ImGui::GetStyle().FrameRounding);
  draw->AddText(ImVec2(start.x + ImGui::GetStyle().FramePadding.x, start.y + ImGui::GetStyle().FramePadding.y),
                ImGui::GetColorU32(ImGuiCol_Text), text);
  ImGui::SetCursorScreenPos(ImVec2(static_cast<float>(frame.origin.x + frame.size.width) - arrows, start.y));
  ImGui::PushButtonRepeat(true);
  bool down = ImGui::ArrowButton("##down", ImGuiDir_Down);
  const bool focused = takesFocus(view);
  ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
  bool up = ImGui::ArrowButton("##up", ImGuiDir_Up);
  if (ImGui::IsItemActivated()) focus_ = view;
  ImGui::PopButtonRepeat();
  const NSRect widget = rectOf(start, ImGui::GetItemRectMax());
  if (focused && keysForFocus()) {
    down = down || pressedOrRepeated(ImGuiKey_DownArrow) || pressedOrRepeated(ImGuiKey_LeftArrow);
    up = up || pressedOrRepeated(ImGuiKey_UpArrow) || pressedOrRepeated(ImGuiKey_RightArrow);
  }
  if (focus_ == view) {
    draw->AddRect(ImVec2(start.x - 1, start.y - 1),
                  ImVec2(static_cast<float>(widget.origin.x + widget.size.width) + 1, start.y + h + 1),
                  ImGui::GetColorU32(ImGuiCol_NavHighlight), ImGui::GetStyle().FrameRounding, 0, 2);
  }
  note(view, PanelItemKind::Stepper, frame, widget);
  if (down) s->performUserStep(NO);
  if (up) s->performUserStep(YES);
}

void PanelViewWalker::popUp(NSView* view, NSRect frame) {
  auto* menu = static_cast<NSPopUpButton*>(view);
  NSString* chosen = menu->titleOfSelectedItem();
  const std::string whole = chosen ? chosen->str() : std::string();
  // The chosen item stands between the padding and the arrow.
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::string preview =
      elided(whole, static_cast<float>(frame.size.width) - ImGui::GetFrameHeight() - style.FramePadding.x);
  placeControl(frame, ImGui::GetFrameHeight());
  NSInteger picked = -1;
  const bool open = ImGui::BeginCombo("##menu", preview.c_str());
  const NSRect widget = lastItemRect();
  const bool focused = takesFocus(view);
  ringFocus(view);
  if (open) {
    for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
      const bool selected = i == menu->indexOfSelectedItem();
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(menu->itemTitleAtIndex(i)->str().c_str(), selected)) picked = i;
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  } else if (focused && keysForFocus()) {
    // Up and Down choose the item before or after the chosen one.
    const NSInteger at = menu->indexOfSelectedItem();
    if (pressedOrRepeated(ImGuiKey_DownArrow) && at + 1 < menu->numberOfItems()) picked = at + 1;
    if (pressedOrRepeated(ImGuiKey_UpArrow) && at > 0) picked = at - 1;
  }
  note(view, PanelItemKind::PopUp, frame, widget);
  const ImVec2 size = ImGui::CalcTextSize(preview.c_str());
  noteText(preview, whole,
           NSMakeRect(widget.origin.x + style.FramePadding.x, widget.origin.y + style.FramePadding.y, size.x, size.y));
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
  bool opens =
      ImGui::ColorButton("##well", ImVec4(rgba[0], rgba[1], rgba[2], rgba[3]), shown | ImGuiColorEditFlags_NoDragDrop,
                         ImVec2(static_cast<float>(frame.size.width), h));
  if (takesFocus(view) && keysForFocus() && (pressedOnce(ImGuiKey_Space) || pressedOnce(ImGuiKey_Enter))) opens = true;
  ringFocus(view);
  note(view, PanelItemKind::ColorWell, frame, lastItemRect());
  if (opens) ImGui::OpenPopup("chooser");
  if (ImGui::BeginPopup("chooser")) {
    const ImGuiColorEditFlags picker = (alpha ? ImGuiColorEditFlags_AlphaBar : ImGuiColorEditFlags_NoAlpha) |
                                       ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_PickerHueBar;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextItemWidth(std::min(180.0f, display.x - 16));
    const bool changed = ImGui::ColorPicker4("##chooser", rgba, picker);
    // The chooser stays inside the panel: moved left and up by as much as
    // it would stand out (it opens at the well, which may be near an edge).
    const ImVec2 at = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const ImVec2 fitted(std::max(0.0f, std::min(at.x, display.x - size.x)),
                        std::max(0.0f, std::min(at.y, display.y - size.y)));
    if (fitted.x != at.x || fitted.y != at.y) ImGui::SetWindowPos(fitted);
    ImGui::EndPopup();
    if (changed)
      well->performUserEdit(NSColor::colorWithCalibratedRed(rgba[0], rgba[1], rgba[2], alpha ? rgba[3] : 1.0));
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
  std::string movieName, shownName;
  NSRect nameBox{};
  if (NSImage* image = well->image(); image && image->pixelsWide() > 0 && image->pixelsHigh() > 0) {
    // As large as fits, proportions kept, centred.
    const float scale =
        std::min(boxW / static_cast<float>(image->pixelsWide()), boxH / static_cast<float>(image->pixelsHigh()));
    const float w = static_cast<float>(image->pixelsWide()) * scale;
    const float h = static_cast<float>(image->pixelsHigh()) * scale;
    const ImVec2 at(min.x + inset + (boxW - w) / 2, min.y + inset + (boxH - h) / 2);
    if (void* texture = textures_ ? textures_->textureFor(image) : nullptr) {
      draw->AddImage(static_cast<ImTextureID>(texture), at, ImVec2(at.x + w, at.y + h));
    }
  } else if (NSURL* movie = well->movieURL()) {
    // A movie plays in the composition; the well names it.
    movieName = movie->path()->lastPathComponent()->str();
    shownName = elided(movieName, boxW);
    const ImVec2 size = ImGui::CalcTextSize(shownName.c_str());
    const ImVec2 at(min.x + std::max(inset, (max.x - min.x - size.x) / 2), min.y + (max.y - min.y - size.y) / 2);
    draw->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), shownName.c_str());
    nameBox = NSMakeRect(at.x, at.y, size.x, size.y);
  } else if (well->isEditable()) {
    const char* hint = "Drop an image";
    const ImVec2 size = ImGui::CalcTextSize(hint);
    draw->AddText(ImVec2(min.x + (max.x - min.x - size.x) / 2, min.y + (max.y - min.y - size.y) / 2),
                  ImGui::GetColorU32(ImGuiCol_TextDisabled), hint);
  }
  ImGui::SetCursorScreenPos(min);
  ImGui::InvisibleButton("##image", ImVec2(std::max(1.0f, max.x - min.x), std::max(1.0f, max.y - min.y)));
  const bool hovered = ImGui::IsItemHovered();
  const bool focused = takesFocus(view) && keysForFocus();
  ringFocus(view);
  note(view, PanelItemKind::ImageWell, frame, lastItemRect());
  noteText(shownName, movieName, nameBox);
  if ((hovered || focused) && well->objectValue() &&
      (pressedOnce(ImGuiKey_Delete) || pressedOnce(ImGuiKey_Backspace))) {
    well->performUserClear();
  }
}

void PanelViewWalker::pointPad(NSView* view, NSRect frame) {
  auto* pad = static_cast<PointPad*>(view);
  const ImVec2 min = topLeft(frame);
  const ImVec2 max = bottomRight(frame);
  const NSPoint lo = pad->minValue();
  const NSPoint hi = pad->maxValue();
  const NSPoint at = pad->pointValue();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const float rounding = ImGui::GetStyle().FrameRounding;
  draw->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_FrameBg), rounding);
  draw->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border), rounding);
  // y grows upwards on the pad, as in the composition.
  const auto fraction = [](double v, double a, double b) {
    return b > a ? static_cast<float>((v - a) / (b - a)) : 0.0f;
  };
  const ImVec2 dot(min.x + (max.x - min.x) * fraction(at.x, lo.x, hi.x),
                   max.y - (max.y - min.y) * fraction(at.y, lo.y, hi.y));
  const ImU32 ink = ImGui::GetColorU32(ImGuiCol_SliderGrab);
  draw->AddLine(ImVec2(dot.x, min.y), ImVec2(dot.x, max.y), ImGui::GetColorU32(ImGuiCol_Border));
  draw->AddLine(ImVec2(min.x, dot.y), ImVec2(max.x, dot.y), ImGui::GetColorU32(ImGuiCol_Border));
  draw->AddCircleFilled(dot, 4, ink);
  ImGui::SetCursorScreenPos(min);
  ImGui::InvisibleButton("##pad", ImVec2(std::max(1.0f, max.x - min.x), std::max(1.0f, max.y - min.y)));
  bool moved = false;
  NSPoint to = at;
  if (ImGui::IsItemActive()) {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const float u = std::clamp((mouse.x - min.x) / std::max(1.0f, max.x - min.x), 0.0f, 1.0f);
    const float v = std::clamp((max.y - mouse.y) / std::max(1.0f, max.y - min.y), 0.0f, 1.0f);
    to = NSPoint{lo.x + u * (hi.x - lo.x), lo.y + v * (hi.y - lo.y)};
    moved = to.x != at.x || to.y != at.y || ImGui::IsItemActivated();
  }
  if (takesFocus(view) && keysForFocus()) {
    // The arrows move the point a hundredth of its range.
    const int across = pressedOrRepeated(ImGuiKey_RightArrow) - pressedOrRepeated(ImGuiKey_LeftArrow);
    const int upwards = pressedOrRepeated(ImGuiKey_UpArrow) - pressedOrRepeated(ImGuiKey_DownArrow);
    if (across != 0 || upwards != 0) {
      to.x += across * (hi.x - lo.x) / 100;
      to.y += upwards * (hi.y - lo.y) / 100;
      moved = true;
    }
  }
  ringFocus(view);
  note(view, PanelItemKind::PointPad, frame, lastItemRect());
  if (moved) pad->performUserEdit(to);
}

}  // namespace lp::appkit

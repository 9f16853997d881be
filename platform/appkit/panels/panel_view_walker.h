// Draws a view tree with Dear ImGui, each view at its frame, and hands
// what the user does to a control back to that control.
//
// The walker knows the views a parameter panel is made of: static labels
// and editable fields (NSTextField), sliders, checkboxes and push buttons
// (NSButton), steppers, pop-up menus, colour wells, image wells, point pads
// and scroll views. Any other view draws nothing itself; its subviews are
// drawn inside it. A hidden view is not drawn, nor are its subviews;
// subviews are clipped to their superview's frame and drawn back to front.
// Each view hears viewWillDraw just before it is drawn.
//
// What the caller may rely on:
//  - Placement: a view's frame (y up from its superview's bottom-left
//    corner) becomes a rectangle of the ImGui window with y down from the
//    content's top-left corner; controls shorter than their frame are
//    centred in it vertically and take its whole width.
//  - A finished edit goes to the control's performUser... method, which
//    changes its value and sends its action: a slider each time the knob
//    moves (performUserEdit), a checkbox or button on release
//    (performClick), a stepper's arrows (performUserStep), a pop-up item
//    (performUserSelect), a colour from the well's chooser
//    (performUserEdit), Delete on a hovered image well (performUserClear),
//    and an editable field's text on Return or when it loses the keyboard
//    (performUserEdit). A disabled control is drawn dimmed and takes no
//    input. Dropped image files reach image wells through the window's
//    drag and drop, not through here.
//  - A text too long for its place keeps its beginning and ends in an
//    ellipsis (a label's, a button's or checkbox's title, a pop-up menu's
//    chosen item, the name of a movie in an image well); with the pointer
//    over the view, a tooltip shows all of it.
//  - Colours: controls take the theme's; a text field takes its own only
//    where they are set (NSTextField's usesSystemTextColor and
//    usesSystemBackgroundColor).
//  - Keyboard focus: Tab and Shift+Tab move it along the controls in the
//    order they are drawn (round from the last to the first); a click on a
//    control gives it the focus too. A field that gets it by Tab starts
//    the typing with its text selected; Return commits a field, Escape
//    gives it its text back and sends nothing. The focused control wears
//    a ring and takes keys: Space or Return a button, checkbox or colour
//    well, the arrows a slider, stepper, pop-up menu or point pad, Delete
//    an image well.
//  - A scroll view scrolls under the wheel (over it) and its scroller,
//    which stands at its right edge while the document is taller; a
//    control that gets the focus by Tab is scrolled into sight.
//  - The views are read afresh every frame; nothing here keeps a view.
//  - Main thread, inside an ImGui frame of the context the walk is for.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/appkit/panels/panel_theme.h"
#include "platform/foundation/ns_geometry.h"

class NSImage;
class NSScrollView;
class NSView;

namespace lp::appkit {

enum class PanelItemKind {
  Label,
  TextField,
  Slider,
  Checkbox,
  Button,
  Stepper,
  PopUp,
  ColorWell,
  ImageWell,
  PointPad,
  Scroller,
  Tooltip,  // the whole text of a cut text under the pointer
};

// One view the walker drew, in ImGui's coordinates: points, y down from
// the content's top-left corner.
struct PanelItem {
  const NSView* view = nullptr;  // not retained: for comparing only
  PanelItemKind kind = PanelItemKind::Label;
  NSRect frame;          // the view's frame
  NSRect widget;         // what ImGui drew for it (a label: its text)
  std::string text;      // the text drawn (a label's, a title, a menu's choice, a movie's name); a tooltip's
  bool focused = false;  // the control has the keyboard focus
  NSRect textBox;        // where that text stands
};

// Textures for the images that image wells show; the painter provides them
// from the context it draws in.
class PanelImageTextures {
 public:
  virtual ~PanelImageTextures();
  // A texture holding `image` (top row first), valid for this frame; 0 when
  // there is none.
  virtual void* textureFor(const NSImage* image) = 0;
};

class PanelViewWalker {
 public:
  // Draws `root` (the content view: its frame's origin is ignored and its
  // height is the content's) and everything in it.
  std::vector<PanelItem> walk(NSView* root, PanelTheme theme, PanelImageTextures* textures);

 private:
  struct Place;
  void walkView(NSView* view, const Place& place);
  void drawView(NSView* view, NSRect frame);
  void label(NSView* view, NSRect frame);
  void textField(NSView* view, NSRect frame);
  void slider(NSView* view, NSRect frame);
  void button(NSView* view, NSRect frame);
  void stepper(NSView* view, NSRect frame);
  void popUp(NSView* view, NSRect frame);
  void colorWell(NSView* view, NSRect frame);
  void imageWell(NSView* view, NSRect frame);
  void pointPad(NSView* view, NSRect frame);
  void scrollView(NSScrollView* scroll, NSRect frame);
  void keepFocusInView(NSScrollView* scroll, NSRect frame, std::size_t firstItem);
  // Keyboard focus: Tab moves it at the start of a frame; each control
  // that can hold it says so after drawing its widget (a click on it
  // takes the focus there), and answers whether it holds it.
  void moveFocus();
  bool takesFocus(const NSView* view);
  void ringFocus(const NSView* view);
  void note(const NSView* view, PanelItemKind kind, NSRect frame, NSRect widget);
  // The text the item just noted shows at `box`: `shown`, cut from `whole`
  // when that did not fit.
  void noteText(const std::string& shown, const std::string& whole, NSRect box);

  // The text of each editable field as the user is typing it, kept between
  // frames only while the field has the keyboard.
  std::map<const NSView*, std::string> editing_;
  // The control with the keyboard focus, and the controls that can take
  // it in the order drawn; compared, never used (not retained).
  const NSView* focus_ = nullptr;
  std::vector<const NSView*> order_;
  bool focusMoved_ = false;  // by Tab in this frame
  std::vector<PanelItem> items_;
  PanelTheme theme_ = PanelTheme::Light;
  PanelImageTextures* textures_ = nullptr;
  double contentHeight_ = 0;
};

}  // namespace lp::appkit

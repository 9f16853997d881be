// Panels drawn by their painter on the headless window system: where the
// views land, the theme's colours in the pixels, the user's edits reaching
// the controls' actions, and paints following changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/views/key_codes.h"
#include "platform/appkit/controls/ns_button.h"
#include "platform/appkit/media/ns_color.h"
#include "platform/appkit/panels/ns_color_panel.h"
#include "platform/appkit/controls/ns_color_well.h"
#include "platform/appkit/app/ns_dragging.h"
#include "platform/appkit/controls/ns_image_view.h"
#include "platform/appkit/windows/ns_panel.h"
#include "platform/appkit/controls/ns_pop_up_button.h"
#include "platform/appkit/controls/ns_slider.h"
#include "platform/appkit/controls/ns_stepper.h"
#include "platform/appkit/controls/ns_text_field.h"
#include "platform/appkit/controls/point_pad.h"
#include "platform/appkit/views/ns_scroll_view.h"
#include "platform/appkit/panels/panel_painter.h"
#include "platform/appkit/media/text_metrics.h"
#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"
#include "tests/unit/appkit/window_test_support.h"

// The target of every control: notes who sent its action.
class PanelActionLog : public NSObject {
  LP_OBJC_CLASS(PanelActionLog)
 public:
  std::vector<NSObject*> senders;
  static void changed(id self, SEL, id sender) { static_cast<PanelActionLog*>(self)->senders.push_back(sender); }
};

LP_DEFINE_CLASS(PanelActionLog, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "changed:", lp::rt::impOf<&PanelActionLog::changed>(), "v@:@");
})

namespace lp::test {
namespace {

using appkit::PanelItem;
using appkit::PanelItemKind;

// The panel the player builds: 300 x 400 of content at (100, 100), with a
// view of the same size whose rows stand from the top down, each a label
// on the left and a control on the right, as the parameter view lays them.
constexpr NSRect kContent = {{100, 100}, {300, 400}};
constexpr double kTopMargin = 8;
constexpr NSRect kLabel = {{8, 0}, {110, 0}};
constexpr NSRect kControl = {{124, 0}, {168, 0}};

struct RowSpec {
  const char* name;
  Ref<NSControl> control;
  double height = 24;
};

// The top of each row, in the content's y-down coordinates.
std::vector<double> rowTops(const std::vector<RowSpec>& rows) {
  std::vector<double> tops;
  double top = kTopMargin;
  for (const RowSpec& r : rows) {
    tops.push_back(top);
    top += r.height;
  }
  return tops;
}

// A screen point (y up) for a point of the content (y down).
NSPoint onScreen(double x, double y) {
  return NSPoint{kContent.origin.x + x, kContent.origin.y + kContent.size.height - y};
}
NSPoint centreOf(NSRect r) { return onScreen(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2); }

std::string imageFile(const char* tag) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("lp_panel_" + std::to_string(::getpid()) + tag + ".tif")).string();
  lp::RasterImage pixels{2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}};
  NSImage::createWithPixels(pixels)->TIFFRepresentation()->writeToFile(path, YES);
  return path;
}

int channel(std::uint32_t rgba, int shift) { return static_cast<int>((rgba >> shift) & 0xff); }

class PanelPaintingTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    NSColorPanel::sharedColorPanel()->setShowsAlpha(NO);
  }

  void TearDown() override {
    for (const std::string& f : files_) std::filesystem::remove(f);
    WindowTest::TearDown();
  }

  // A shown panel holding the rows; every control's action goes to log.
  Ref<NSPanel> showPanel(NSUInteger style, const std::vector<RowSpec>& rows, bool whiteLabels = false) {
    Ref<NSPanel> panel = NSPanel::create(kContent, style, NSBackingStoreBuffered, YES);
    auto view = NSView::create(NSMakeRect(0, 0, kContent.size.width, kContent.size.height));
    const std::vector<double> tops = rowTops(rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const double h = rows[i].height;
      auto row = NSView::create(NSMakeRect(0, kContent.size.height - tops[i] - h, kContent.size.width, h));
      auto label = NSTextField::labelWithString(NSString::create(rows[i].name));
      label->setFrame(NSMakeRect(kLabel.origin.x, 0, kLabel.size.width, h));
      label->setAlignment(NSTextAlignmentRight);
      if (whiteLabels) label->setTextColor(NSColor::whiteColor());
      row->addSubview(label);
      rows[i].control->setFrame(NSMakeRect(kControl.origin.x, 0, kControl.size.width, h));
      rows[i].control->setTarget(log);
      rows[i].control->setAction(LP_SEL("changed:"));
      row->addSubview(rows[i].control);
      view->addSubview(row);
    }
    panel->contentView()->addSubview(view);
    panel->orderFront(nullptr);
    headless::deliverPendingEvents();
    return panel;
  }

  static std::optional<PanelItem> itemFor(NSPanel* panel, const NSView* view) {
    for (const PanelItem& item : panel->painter()->lastItems()) {
      if (item.view == view) return item;
    }
    return std::nullopt;
  }

  // The label drawn in the row of `control`.
  static std::optional<PanelItem> labelBeside(NSPanel* panel, const NSView* control) {
    for (const Ref<NSView>& sibling : control->superview()->subviewList()) {
      if (sibling.get() != control) return itemFor(panel, sibling);
    }
    return std::nullopt;
  }

  std::string file(const char* tag) { return files_.emplace_back(imageFile(tag)); }

  Ref<PanelActionLog> log = makeRef<PanelActionLog>();
  std::vector<std::string> files_;
};

Ref<NSSlider> slider(double lo, double hi, double value) {
  auto s = NSSlider::create(NSRect{});
  s->setMinValue(lo);
  s->setMaxValue(hi);
  s->setDoubleValue(value);
  return s;
}

Ref<NSButton> checkbox() {
  auto b = NSButton::create(NSRect{});
  b->setButtonType(NSButtonTypeSwitch);
  b->setTitle(NSString::create(""));
  return b;
}

Ref<NSPopUpButton> popUp() {
  auto p = NSPopUpButton::create(NSRect{});
  p->addItemsWithTitles(
      NSArray::arrayWithObjects({NSString::create("One"), NSString::create("Two"), NSString::create("Three")}));
  return p;
}

Ref<NSTextField> field() {
  auto f = NSTextField::create(NSRect{});
  f->setEditable(YES);
  return f;
}

Ref<NSImageView> imageWell() {
  auto w = NSImageView::create(NSRect{});
  w->setEditable(YES);
  return w;
}

TEST_F(PanelPaintingTest, EachRowsLabelAndControlAreDrawnAtTheirFramesFromTheTopDown) {
  const std::vector<RowSpec> rows = {
      {"Speed", slider(0, 10, 2)},
      {"Enabled", checkbox()},
      {"Count", NSStepper::create({})},
      {"Mode", popUp()},
      {"Name", field()},
      {"Tint", NSColorWell::create({})},
      {"Picture", imageWell(), 64},
  };
  const PanelItemKind kinds[] = {PanelItemKind::Slider,   PanelItemKind::Checkbox,  PanelItemKind::Stepper,
                                 PanelItemKind::PopUp,    PanelItemKind::TextField, PanelItemKind::ColorWell,
                                 PanelItemKind::ImageWell};
  Ref<NSPanel> panel =
      showPanel(NSTitledWindowMask | NSClosableWindowMask | NSUtilityWindowMask | NSHUDWindowMask, rows);
  ASSERT_GE(headless::paintCount(panel), 1);
  EXPECT_EQ(panel->painter()->lastItems().size(), 2 * rows.size());

  const std::vector<double> tops = rowTops(rows);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const double h = rows[i].height;
    const auto control = itemFor(panel, rows[i].control);
    const auto label = labelBeside(panel, rows[i].control);
    ASSERT_TRUE(control && label);
    EXPECT_EQ(control->kind, kinds[i]);
    EXPECT_EQ(label->kind, PanelItemKind::Label);
    EXPECT_TRUE(NSEqualRects(control->frame, NSMakeRect(kControl.origin.x, tops[i], kControl.size.width, h)));
    EXPECT_TRUE(NSEqualRects(label->frame, NSMakeRect(kLabel.origin.x, tops[i], kLabel.size.width, h)));
    // The label's text ends at its right edge (right-aligned), in the
    // middle of the row; the control starts at its frame's left edge,
    // centred in the row's height.
    EXPECT_NEAR(NSMaxX(label->widget), NSMaxX(label->frame), 0.5);
    EXPECT_NEAR((label->widget.origin.y + label->widget.size.height / 2), tops[i] + h / 2, 1.0);
    EXPECT_NEAR(control->widget.origin.x, kControl.origin.x, 0.5);
    EXPECT_NEAR((control->widget.origin.y + control->widget.size.height / 2), tops[i] + h / 2, 1.0);
    EXPECT_GE(control->widget.origin.y, tops[i] - 0.5);
    EXPECT_LE(NSMaxY(control->widget), tops[i] + h + 0.5);
  }
  // Controls that fill their frame's width do.
  for (std::size_t i : {0u, 3u, 4u, 5u, 6u}) {
    EXPECT_NEAR(itemFor(panel, rows[i].control)->widget.size.width, kControl.size.width, 0.5) << rows[i].name;
  }
}

TEST_F(PanelPaintingTest, AHiddenViewAndWhatItHoldsAreNotDrawn) {
  const std::vector<RowSpec> rows = {{"Shown", slider(0, 1, 0)}, {"Hidden", slider(0, 1, 0)}};
  Ref<NSPanel> panel = showPanel(NSTitledWindowMask | NSUtilityWindowMask, rows);
  const int before = headless::paintCount(panel);
  rows[1].control->superview()->setHidden(YES);
  headless::deliverPendingEvents();
  EXPECT_GT(headless::paintCount(panel), before);
  EXPECT_TRUE(itemFor(panel, rows[0].control));
  EXPECT_FALSE(itemFor(panel, rows[1].control));
  EXPECT_FALSE(labelBeside(panel, rows[1].control));
}

// The theme shows in the pixels: a HUD panel is dark and translucent with
// white labels, a utility panel light grey and opaque with black ones.
// The background is exact within 2 steps of 255 (one rounding of the
// blend); text is anti-aliased, so only its brightest (or darkest) pixel
// is asked for.
TEST_F(PanelPaintingTest, TheThemeOfTheStyleShowsInThePixels) {
  struct Case {
    const char* name;
    NSUInteger style;
    bool whiteLabels;
    int background, alpha;  // of the premultiplied fill
    bool lightText;
  };
  const Case cases[] = {
      {"HUD", NSTitledWindowMask | NSClosableWindowMask | NSUtilityWindowMask | NSHUDWindowMask, true,
       static_cast<int>(std::lround(0.11 * 0.86 * 255)), static_cast<int>(std::lround(0.86 * 255)), true},
      {"utility", NSTitledWindowMask | NSClosableWindowMask | NSUtilityWindowMask, false,
       static_cast<int>(std::lround(0.93 * 255)), 255, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Control titles say nothing of their colour, and no step recolours
    // them: they take the theme's.
    auto titled = NSButton::checkboxWithTitle(NSString::create("Learn MIDI"), nullptr, nullptr);
    auto button = NSButton::create(NSRect{});
    button->setTitle(NSString::create("Apply"));
    const std::vector<RowSpec> rows = {{"Brightness", slider(0, 1, 0.5)}, {"", titled}, {"", Ref<NSControl>(button)}};
    Ref<NSPanel> panel = showPanel(c.style, rows, c.whiteLabels);
    const headless::Pixels pixels = headless::paintedPixels(panel);
    ASSERT_EQ(pixels.width, 300);
    ASSERT_EQ(pixels.height, 400);
    // Below the rows nothing but the fill (rows bottom-up).
    const std::uint32_t fill = pixels.at(150, 100);
    for (int shift : {24, 16, 8}) EXPECT_NEAR(channel(fill, shift), c.background, 2) << std::hex << fill;
    EXPECT_NEAR(channel(fill, 0), c.alpha, 2) << std::hex << fill;

    const auto expectTextOfTheme = [&](const char* what, NSRect r) {
      SCOPED_TRACE(what);
      int brightest = 0, darkest = 255;
      for (int y = static_cast<int>(r.origin.y); y < static_cast<int>(NSMaxY(r)); ++y) {
        for (int x = static_cast<int>(r.origin.x); x < static_cast<int>(NSMaxX(r)); ++x) {
          const std::uint32_t p = pixels.at(x, pixels.height - 1 - y);
          const int grey = std::max({channel(p, 24), channel(p, 16), channel(p, 8)});
          brightest = std::max(brightest, grey);
          darkest = std::min(darkest, grey);
        }
      }
      if (c.lightText) {
        EXPECT_GE(brightest, 200);
      } else {
        EXPECT_LE(darkest, 60);
      }
    };
    const auto label = labelBeside(panel, rows[0].control);
    const auto box = itemFor(panel, titled);
    const auto push = itemFor(panel, button);
    ASSERT_TRUE(label && box && push);
    expectTextOfTheme("label", label->widget);
    // The checkbox's title stands right of its box, a square of its height.
    NSRect title = box->widget;
    title.origin.x += title.size.height;
    title.size.width -= title.size.height;
    expectTextOfTheme("checkbox title", title);
    expectTextOfTheme("button title", push->widget);
  }
}

// Every field takes the panel's theme: in a HUD panel dark with light
// text, in a utility panel white with dark text. Each control's fill is
// read a few pixels inside its left edge, where no text stands; the text
// fields' and labels' text by its brightest (or darkest) pixel. The labels
// keep the appearance's own colour (no white-label pass), which the theme
// decides too.
TEST_F(PanelPaintingTest, EveryFieldOfThePanelTakesTheThemeOfItsStyle) {
  const NSUInteger utility = NSTitledWindowMask | NSClosableWindowMask | NSUtilityWindowMask;
  struct Style {
    const char* name;
    NSUInteger mask;
    bool dark;
  };
  for (const Style& style : {Style{"HUD", utility | NSHUDWindowMask, true}, Style{"utility", utility, false}}) {
    SCOPED_TRACE(style.name);
    auto text = field();
    text->setStringValue(NSString::create("Hello"));
    auto number = field();
    number->setAlignment(NSTextAlignmentRight);
    number->setStringValue(NSString::create("0.25"));
    auto stepper = NSStepper::create({});
    const std::vector<RowSpec> rows = {
        {"Title", text}, {"Speed", number}, {"Mode", popUp()}, {"Count", stepper}, {"Picture", imageWell(), 64},
    };
    Ref<NSPanel> panel = showPanel(style.mask, rows);
    const headless::Pixels pixels = headless::paintedPixels(panel);
    const auto grey = [&](int x, int y) {
      const std::uint32_t p = pixels.at(x, pixels.height - 1 - y);
      return std::max({channel(p, 24), channel(p, 16), channel(p, 8)});
    };
    const auto inkRange = [&](NSRect r) {
      std::pair<int, int> darkestBrightest{255, 0};
      for (int y = static_cast<int>(r.origin.y); y < static_cast<int>(NSMaxY(r)); ++y) {
        for (int x = static_cast<int>(r.origin.x); x < static_cast<int>(NSMaxX(r)); ++x) {
          darkestBrightest.first = std::min(darkestBrightest.first, grey(x, y));
          darkestBrightest.second = std::max(darkestBrightest.second, grey(x, y));
        }
      }
      return darkestBrightest;
    };
    for (const RowSpec& row : rows) {
      SCOPED_TRACE(row.name);
      const auto item = itemFor(panel, row.control);
      ASSERT_TRUE(item);
      const NSRect w = item->widget;
      const int fill = grey(static_cast<int>(w.origin.x) + 3, static_cast<int>(w.origin.y + w.size.height / 2));
      if (style.dark) {
        EXPECT_LE(fill, 90);
      } else {
        EXPECT_GE(fill, 200);
      }
      const auto label = labelBeside(panel, row.control);
      ASSERT_TRUE(label);
      std::vector<NSRect> texts = {label->widget};
      if (item->kind == PanelItemKind::TextField) {
        // The typed text stands inside the field's padding, right-aligned
        // text too (its beginning is as far in).
        texts.push_back(NSMakeRect(w.origin.x + 4, w.origin.y + 2, w.size.width - 8, w.size.height - 4));
      }
      for (const NSRect& r : texts) {
        const auto [darkest, brightest] = inkRange(r);
        if (style.dark) {
          EXPECT_GE(brightest, 200);
        } else {
          EXPECT_LE(darkest, 60);
        }
      }
    }
  }
}

// A field given colours of its own keeps them in either theme.
TEST_F(PanelPaintingTest, AFieldOfColoursOfItsOwnKeepsThemInAHudPanel) {
  auto own = field();
  own->setBackgroundColor(NSColor::colorWithCalibratedRed(1, 1, 0, 1));
  own->setTextColor(NSColor::blackColor());
  Ref<NSPanel> panel = showPanel(NSTitledWindowMask | NSUtilityWindowMask | NSHUDWindowMask, {{"Own", own}});
  const headless::Pixels pixels = headless::paintedPixels(panel);
  const NSRect w = itemFor(panel, own)->widget;
  const std::uint32_t p =
      pixels.at(static_cast<int>(w.origin.x) + 3, pixels.height - 1 - static_cast<int>(w.origin.y + w.size.height / 2));
  EXPECT_GE(channel(p, 24), 240) << std::hex << p;
  EXPECT_GE(channel(p, 16), 240) << std::hex << p;
  EXPECT_LE(channel(p, 8), 15) << std::hex << p;
}

// Titles too long for their place keep their beginning, end in an
// ellipsis, stay inside the control and show whole under the pointer:
// a checkbox's (the MIDI learn toggle's), a push button's, a radio
// button's and a pop-up menu's chosen item; a title that fits is drawn
// whole.
TEST_F(PanelPaintingTest, ATitleTooLongForItsControlEndsInAnEllipsisAndShowsWholeUnderThePointer) {
  const std::string whole = "Learn MIDI: move a controller for \"The brightness of the northern valley\"";
  auto box = NSButton::checkboxWithTitle(NSString::create(whole), nullptr, nullptr);
  auto push = NSButton::create(NSRect{});
  push->setTitle(NSString::create(whole));
  auto radio = NSButton::create(NSRect{});
  radio->setButtonType(NSButtonTypeRadio);
  radio->setTitle(NSString::create(whole));
  auto menu = NSPopUpButton::create(NSRect{});
  menu->addItemsWithTitles(NSArray::arrayWithObjects({NSString::create(whole)}));
  auto fits = NSButton::checkboxWithTitle(NSString::create("Learn MIDI"), nullptr, nullptr);
  const std::vector<RowSpec> rows = {
      {"", box}, {"", Ref<NSControl>(push)}, {"", Ref<NSControl>(radio)}, {"", Ref<NSControl>(menu)}, {"", fits}};
  Ref<NSPanel> panel = showPanel(NSTitledWindowMask | NSUtilityWindowMask | NSHUDWindowMask, rows);
  const std::string ellipsis = "\u2026";
  const auto tooltipOf = [&](const NSView* view) {
    for (const PanelItem& i : panel->painter()->lastItems()) {
      if (i.kind == PanelItemKind::Tooltip && i.view == view) return std::optional<std::string>(i.text);
    }
    return std::optional<std::string>();
  };
  const char* const names[] = {"checkbox", "push button", "radio button", "pop-up menu"};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    const auto item = itemFor(panel, rows[i].control);
    ASSERT_TRUE(item);
    const std::string& shown = item->text;
    ASSERT_GT(shown.size(), ellipsis.size());
    EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis);
    const std::string kept = shown.substr(0, shown.size() - ellipsis.size());
    EXPECT_EQ(whole.substr(0, kept.size()), kept);
    EXPECT_GT(kept.size(), 5u);
    EXPECT_GE(item->textBox.origin.x, item->frame.origin.x - 0.5);
    EXPECT_LE(NSMaxX(item->textBox), NSMaxX(item->frame) + 0.5);
    EXPECT_FALSE(tooltipOf(rows[i].control));
    headless::movePointer(centreOf(item->frame));
    EXPECT_EQ(tooltipOf(rows[i].control), whole);
  }
  const auto shortTitle = itemFor(panel, fits);
  ASSERT_TRUE(shortTitle);
  EXPECT_EQ(shortTitle->text, "Learn MIDI");
  headless::movePointer(centreOf(shortTitle->frame));
  EXPECT_FALSE(tooltipOf(fits));
}

// One case per control: a user's gesture on what the panel drew, and the
// value it leaves. Each must send the control's action with the control as
// sender, as many times as said.
TEST_F(PanelPaintingTest, WhatTheUserDoesOnTheDrawnControlsReachesTheirActions) {
  struct Case {
    const char* name;
    std::function<Ref<NSControl>()> make;
    std::function<void(NSPanel*, NSControl*, NSRect widget)> gesture;
    std::function<bool(NSControl*)> valueIsThere;
    std::size_t actions;  // at least this many
  };
  const double fontSize = lp::systemFontSize();
  const std::string dropped = file("drop");
  const std::vector<Case> cases = {
      {"slider dragged past its right end", [] { return slider(0, 10, 0); },
       [](NSPanel*, NSControl*, NSRect w) {
         headless::movePointer(centreOf(NSMakeRect(w.origin.x + 2, w.origin.y, 0, w.size.height)));
         headless::mouseDown();
         headless::movePointer(centreOf(NSMakeRect(w.origin.x + w.size.width / 2, w.origin.y, 0, w.size.height)));
         headless::movePointer(centreOf(NSMakeRect(NSMaxX(w) + 40, w.origin.y, 0, w.size.height)));
         headless::mouseUp();
       },
       [](NSControl* c) { return c->doubleValue() == 10; }, 2},
      {"slider clicked in its middle", [] { return slider(0, 10, 0); },
       [](NSPanel*, NSControl*, NSRect w) { headless::click(centreOf(w)); },
       [](NSControl* c) { return std::abs(c->doubleValue() - 5) < 0.3; }, 1},
      {"checkbox clicked", [] { return checkbox(); },
       [](NSPanel*, NSControl*, NSRect w) { headless::click(centreOf(w)); },
       [](NSControl* c) { return static_cast<NSButton*>(c)->state() == NSControlStateValueOn; }, 1},
      {"stepper's up arrow twice, down once", [] { return Ref<NSControl>(NSStepper::create({})); },
       [](NSPanel*, NSControl*, NSRect w) {
         // The arrows are the stepper's right end: down, then up.
         const double arrow = w.size.height;
         const NSPoint up = centreOf(NSMakeRect(NSMaxX(w) - arrow, w.origin.y, arrow, w.size.height));
         const NSPoint down = NSPoint{up.x - arrow - 4, up.y};
         headless::click(up);
         headless::click(up);
         headless::click(down);
       },
       [](NSControl* c) { return c->doubleValue() == 1; }, 3},
      {"pop-up opened and its third item chosen", [] { return Ref<NSControl>(popUp()); },
       [fontSize](NSPanel*, NSControl*, NSRect w) {
         headless::click(centreOf(w));
         // The menu opens under the button: items a line (the font's size)
         // high, 4 points apart.
         const double third = NSMaxY(w) + 2 * (fontSize + 4) + fontSize / 2;
         headless::click(onScreen(w.origin.x + 20, third));
       },
       [](NSControl* c) { return static_cast<NSPopUpButton*>(c)->indexOfSelectedItem() == 2; }, 1},
      {"text typed and Return pressed", [] { return Ref<NSControl>(field()); },
       [](NSPanel*, NSControl*, NSRect w) {
         headless::click(centreOf(w));
         for (const char* k : {"a", "b", "c"}) headless::pressKey({k, std::nullopt});
         headless::pressKey({"\r", std::nullopt});
       },
       [](NSControl* c) { return c->stringValue()->str() == "abc"; }, 1},
      {"text of keys the keyboard map does not know", [] { return Ref<NSControl>(field()); },
       [](NSPanel*, NSControl*, NSRect w) {
         headless::click(centreOf(w));
         for (const char* k : {"!", "\u00e9", "\u20ac"}) headless::pressKey({k, std::uint16_t{0xFFFF}});
         headless::pressKey({"\r", std::nullopt});
       },
       [](NSControl* c) { return c->stringValue()->str() == "!\u00e9\u20ac"; }, 1},
      {"colour chosen in the well's chooser", [] { return Ref<NSControl>(NSColorWell::create({})); },
       [](NSPanel*, NSControl*, NSRect w) {
         // The chooser opens at the pointer (moved left to fit the panel):
         // its square's top right is full saturation and value, red from
         // white's hue.
         const NSPoint at = onScreen(w.origin.x + 2, w.origin.y + w.size.height / 2);
         headless::click(at);
         headless::click(NSPoint{kContent.origin.x + 271, at.y - 3});
       },
       [](NSControl* c) {
         CGFloat r = 0, g = 0, b = 0, a = 0;
         static_cast<NSColorWell*>(c)->color()->getRed(&r, &g, &b, &a);
         return r > 0.9 && g < 0.15 && b < 0.15 && a == 1;
       },
       1},
      {"image dropped on the well", [] { return Ref<NSControl>(imageWell()); },
       [dropped](NSPanel* p, NSControl*, NSRect w) {
         EXPECT_TRUE(headless::dropFiles(p, centreOf(w), {dropped}, NSDragOperationCopy));
       },
       [](NSControl* c) {
         return static_cast<NSImageView*>(c)->image() && static_cast<NSImageView*>(c)->image()->pixelsWide() == 2;
       },
       1},
      {"image deleted from under the pointer",
       [dropped] {
         auto w = imageWell();
         w->setImage(NSImage::createWithContentsOfFile(NSString::create(dropped)));
         return Ref<NSControl>(w);
       },
       [](NSPanel*, NSControl*, NSRect w) {
         headless::click(centreOf(w));
         headless::pressKey({"\x7f", kVK_Delete});
       },
       [](NSControl* c) { return static_cast<NSImageView*>(c)->image() == nullptr; }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->senders.clear();
    Ref<NSControl> control = c.make();
    const double height = lp::as<NSImageView>(static_cast<NSObject*>(control.get())) ? 64 : 24;
    Ref<NSPanel> panel = showPanel(NSTitledWindowMask | NSClosableWindowMask | NSUtilityWindowMask | NSHUDWindowMask,
                                   {{"Input", control, height}});
    const auto item = itemFor(panel, control);
    ASSERT_TRUE(item);
    c.gesture(panel, control, item->widget);
    EXPECT_TRUE(c.valueIsThere(control)) << control->objectValue()->descriptionString();
    EXPECT_GE(log->senders.size(), c.actions);
    EXPECT_TRUE(std::all_of(log->senders.begin(), log->senders.end(), [&](NSObject* s) { return s == control.get(); }));
    panel->orderOut(nullptr);
    headless::resetWindowSystem();
  }
}

// Input that arrives between two paints (a quick hand, a busy main thread)
// does what it would have done spread out: scripted actions of one refresh
// are delivered together and painted once.
TEST_F(PanelPaintingTest, InputThatArrivesTogetherActsAsItWouldSpreadOut) {
  struct Case {
    const char* name;
    std::function<Ref<NSControl>()> make;
    std::function<std::vector<headless::ScriptedAction>(NSRect widget)> input;
    std::function<bool(NSControl*)> valueIsThere;
  };
  const Case cases[] = {
      {"a click, pressed and released", [] { return Ref<NSControl>(checkbox()); },
       [](NSRect w) {
         const NSPoint at = centreOf(w);
         return std::vector<headless::ScriptedAction>{{0, [at] { headless::movePointer(at); }},
                                                      {0, [] { headless::mouseDown(); }},
                                                      {0, [] { headless::mouseUp(); }}};
       },
       [](NSControl* c) { return static_cast<NSButton*>(c)->state() == NSControlStateValueOn; }},
      {"a drag from the left end to the middle", [] { return Ref<NSControl>(slider(0, 10, 0)); },
       [](NSRect w) {
         const NSPoint from = centreOf(NSMakeRect(w.origin.x + 2, w.origin.y, 0, w.size.height));
         const NSPoint end = NSPoint{from.x + NSMaxX(w) - 2 - (w.origin.x + 2), from.y};
         const NSPoint middle = centreOf(w);
         return std::vector<headless::ScriptedAction>{{0, [from] { headless::movePointer(from); }},
                                                      {0, [] { headless::mouseDown(); }},
                                                      {0, [end] { headless::movePointer(end); }},
                                                      {0, [middle] { headless::movePointer(middle); }},
                                                      {0, [] { headless::mouseUp(); }}};
       },
       [](NSControl* c) { return std::abs(c->doubleValue() - 5) < 0.3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->senders.clear();
    Ref<NSControl> control = c.make();
    Ref<NSPanel> panel = showPanel(NSTitledWindowMask | NSUtilityWindowMask, {{"Quick", control}});
    const auto item = itemFor(panel, control);
    ASSERT_TRUE(item);
    const int before = headless::paintCount(panel);
    headless::script(c.input(item->widget));
    headless::deliverPendingEvents();
    EXPECT_EQ(headless::paintCount(panel), before + 1);
    EXPECT_TRUE(c.valueIsThere(control)) << control->doubleValue();
    EXPECT_FALSE(log->senders.empty());
    panel->orderOut(nullptr);
    headless::resetWindowSystem();
  }
}

TEST_F(PanelPaintingTest, APanelIsPaintedWhenItChangesAndNotOtherwise) {
  Ref<NSSlider> s = slider(0, 10, 0);
  Ref<NSPanel> panel = showPanel(NSTitledWindowMask | NSUtilityWindowMask, {{"Level", s}});
  const int shown = headless::paintCount(panel);
  EXPECT_EQ(shown, 1);
  headless::deliverPendingEvents();
  EXPECT_EQ(headless::paintCount(panel), shown) << "nothing changed";

  s->setDoubleValue(7);
  s->setDoubleValue(8);
  headless::deliverPendingEvents();
  EXPECT_EQ(headless::paintCount(panel), shown + 1) << "two changes, one paint";

  // Off screen nothing paints; the panel catches up when it is back.
  panel->orderOut(nullptr);
  s->setDoubleValue(3);
  headless::deliverPendingEvents();
  EXPECT_EQ(headless::paintCount(panel), shown + 1);
  panel->orderFront(nullptr);
  headless::deliverPendingEvents();
  EXPECT_EQ(headless::paintCount(panel), shown + 2);

  // Input paints, and so does the window system uncovering the panel.
  headless::movePointer(centreOf(itemFor(panel, s)->widget));
  EXPECT_EQ(headless::paintCount(panel), shown + 3);
  headless::exposeWindow(panel);
  EXPECT_EQ(headless::paintCount(panel), shown + 4);
}

TEST_F(PanelPaintingTest, APanelThatGoesAwayFreesItsPaintingAndLeavesTheOthersDrawing) {
  Ref<NSSlider> kept = slider(0, 1, 0);
  Ref<NSPanel> first = showPanel(NSTitledWindowMask | NSUtilityWindowMask, {{"Kept", kept}});
  {
    Ref<NSPanel> second =
        showPanel(NSTitledWindowMask | NSUtilityWindowMask | NSHUDWindowMask, {{"Gone", slider(0, 1, 0)}});
    ASSERT_GE(headless::paintCount(second), 1);
  }
  const int before = headless::paintCount(first);
  kept->setDoubleValue(1);
  headless::deliverPendingEvents();
  EXPECT_EQ(headless::paintCount(first), before + 1);
  EXPECT_EQ(channel(headless::paintedPixels(first).at(150, 100), 0), 255) << "the light panel still paints itself";
}

const headless::Key kTab{"\t", kVK_Tab};
const headless::Key kReturn{"\r", kVK_Return};
const headless::Key kEscape{"\x1b", kVK_Escape};

TEST_F(PanelPaintingTest, ALongLabelKeepsItsBeginningEndsInAnEllipsisAndShowsWholeUnderThePointer) {
  std::string name = "Brightness of the northern valley";
  while (name.size() < 120) name += " and beyond";
  name.resize(120);
  Ref<NSSlider> s = slider(0, 1, 0);
  Ref<NSSlider> other = slider(0, 1, 0);
  Ref<NSPanel> panel = showPanel(NSTitledWindowMask | NSUtilityWindowMask, {{name.c_str(), s}, {"Short", other}});
  const auto label = labelBeside(panel, s);
  ASSERT_TRUE(label);
  const std::string ellipsis = "\u2026";
  ASSERT_GT(label->text.size(), ellipsis.size());
  EXPECT_EQ(label->text.substr(label->text.size() - ellipsis.size()), ellipsis);
  const std::string kept = label->text.substr(0, label->text.size() - ellipsis.size());
  EXPECT_EQ(name.substr(0, kept.size()), kept);
  EXPECT_GT(kept.size(), 5u);
  // Inside its frame, not spilling over its left edge.
  EXPECT_GE(label->widget.origin.x, label->frame.origin.x - 0.5);
  EXPECT_LE(NSMaxX(label->widget), NSMaxX(label->frame) + 0.5);
  const auto tooltip = [&] {
    for (const PanelItem& i : panel->painter()->lastItems()) {
      if (i.kind == PanelItemKind::Tooltip) return std::optional<std::string>(i.text);
    }
    return std::optional<std::string>();
  };
  EXPECT_FALSE(tooltip());
  headless::movePointer(centreOf(label->frame));
  ASSERT_TRUE(tooltip());
  EXPECT_EQ(*tooltip(), name);
  // A label that fits is drawn whole.
  EXPECT_EQ(labelBeside(panel, other)->text, "Short");
}

// Tab goes along the controls in their order and round, Shift+Tab back; a
// field reached by Tab takes the typing, Return commits it and Escape
// gives its text back.
// Labels in the scripts and signs the panel's font has are drawn in them,
// not as the question mark the panel shows for a character it lacks: each
// label's pixels differ from those of a label that is a question mark.
TEST_F(PanelPaintingTest, LabelsBeyondLatinAreDrawnInTheirOwnLetters) {
  const char* const names[] = {
      "?",       // what a missing character is drawn as
      "\u0416",  // Cyrillic Zhe
      "\u03A9",  // Greek Omega
      "\u0531",  // Armenian Ayb
      "\u10D0",  // Georgian An
      "\u1EBF",  // Latin e with circumflex and acute (Vietnamese)
      "\u2211",  // n-ary summation
      "\u25CF",  // black circle
  };
  std::vector<RowSpec> rows;
  for (const char* name : names) rows.push_back({name, slider(0, 1, 0)});
  Ref<NSPanel> panel = showPanel(NSTitledWindowMask | NSUtilityWindowMask, rows);
  const headless::Pixels pixels = headless::paintedPixels(panel);
  // The grey of each pixel of a label's text, row by row.
  const auto inkOf = [&](NSRect r) {
    std::vector<int> ink;
    for (int y = 0; y < static_cast<int>(std::ceil(r.size.height)); ++y) {
      for (int x = 0; x < static_cast<int>(std::ceil(r.size.width)); ++x) {
        const int px = static_cast<int>(r.origin.x) + x;
        const int py = static_cast<int>(r.origin.y) + y;
        ink.push_back(channel(pixels.at(px, pixels.height - 1 - py), 24));
      }
    }
    return ink;
  };
  const auto question = labelBeside(panel, rows[0].control);
  ASSERT_TRUE(question);
  const std::vector<int> unknown = inkOf(question->widget);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const auto label = labelBeside(panel, rows[i].control);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text, names[i]);
    EXPECT_NE(inkOf(label->widget), unknown);
  }
}

TEST_F(PanelPaintingTest, TabMovesTheFocusReturnCommitsAndEscapeCancelsAnEdit) {
  Ref<NSSlider> s = slider(0, 10, 5);
  Ref<NSTextField> name = field();
  name->setStringValue(NSString::create("before"));
  Ref<NSButton> box = checkbox();
  Ref<NSPanel> panel = showPanel(NSTitledWindowMask | NSUtilityWindowMask, {{"Level", s}, {"Name", name}, {"On", box}});
  headless::focusWindow(panel);
  headless::deliverPendingEvents();
  const auto focused = [&]() -> const NSView* {
    for (const PanelItem& i : panel->painter()->lastItems()) {
      if (i.focused) return i.view;
    }
    return nullptr;
  };
  EXPECT_EQ(focused(), nullptr);
  const std::pair<NSUInteger, const NSView*> steps[] = {
      {0, s.get()}, {0, name.get()}, {0, box.get()}, {0, s.get()}, {NSEventModifierFlagShift, box.get()},
  };
  for (const auto& [modifiers, expected] : steps) {
    headless::pressKey(kTab, modifiers);
    headless::deliverPendingEvents();
    EXPECT_EQ(focused(), expected);
  }
  // The focused checkbox takes Space; the slider its arrows.
  headless::pressKey({" ", kVK_Space});
  EXPECT_EQ(box->state(), NSControlStateValueOn);
  headless::pressKey(kTab);
  headless::pressKey({"\xEF\x9C\x83", kVK_RightArrow});
  EXPECT_DOUBLE_EQ(s->doubleValue(), 5.1);

  // Tab into the field (which selects its text, as on the platform) and
  // type: Return commits.
  log->senders.clear();
  headless::pressKey(kTab);
  headless::deliverPendingEvents();
  ASSERT_EQ(focused(), name.get());
  for (const char* k : {"z", "z"}) headless::pressKey({k, std::nullopt});
  headless::pressKey(kReturn);
  EXPECT_EQ(name->stringValue()->str(), "zz");
  EXPECT_EQ(log->senders.size(), 1u);

  // Typing then Escape: the field shows its value again and sends nothing;
  // a later Tab away commits nothing either.
  log->senders.clear();
  headless::click(centreOf(itemFor(panel, name)->widget));
  for (const char* k : {"x", "y"}) headless::pressKey({k, std::nullopt});
  headless::pressKey(kEscape);
  headless::pressKey(kTab);
  headless::deliverPendingEvents();
  EXPECT_EQ(name->stringValue()->str(), "zz");
  EXPECT_TRUE(log->senders.empty());
}

// Rows that need more height than the panel has are reached by the wheel,
// by the scroller and by Tab.
TEST_F(PanelPaintingTest, AScrollViewScrollsByWheelScrollerAndKeyboardFocus) {
  Ref<NSPanel> panel = NSPanel::create(kContent, NSTitledWindowMask | NSUtilityWindowMask, NSBackingStoreBuffered, YES);
  constexpr int kRows = 40;
  constexpr double kRow = 24;
  auto document = NSView::create(NSMakeRect(0, 0, kContent.size.width, kRows * kRow));
  std::vector<Ref<NSSlider>> sliders;
  for (int i = 0; i < kRows; ++i) {
    auto row = NSView::create(NSMakeRect(0, (kRows - 1 - i) * kRow, kContent.size.width, kRow));
    auto s = slider(0, 1, 0);
    s->setFrame(NSMakeRect(kControl.origin.x, 0, kControl.size.width, kRow));
    row->addSubview(s);
    document->addSubview(row);
    sliders.push_back(s);
  }
  auto scroll = NSScrollView::create(NSMakeRect(0, 0, kContent.size.width, kContent.size.height));
  scroll->setDocumentView(document);
  panel->contentView()->addSubview(scroll);
  panel->orderFront(nullptr);
  headless::focusWindow(panel);
  headless::deliverPendingEvents();
  const double most = kRows * kRow - kContent.size.height;
  ASSERT_DOUBLE_EQ(scroll->maxScrollOffset(), most);

  // Visible: drawn inside the panel's content.
  const auto visible = [&](const NSView* v) {
    const auto item = itemFor(panel, v);
    return item && item->frame.origin.y >= -0.5 && NSMaxY(item->frame) <= kContent.size.height + 0.5;
  };
  EXPECT_TRUE(visible(sliders.front()));
  EXPECT_FALSE(visible(sliders.back()));
  const auto scroller = [&]() -> std::optional<PanelItem> {
    for (const PanelItem& i : panel->painter()->lastItems()) {
      if (i.kind == PanelItemKind::Scroller) return i;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(scroller());
  EXPECT_NEAR(scroller()->widget.origin.y, 0, 0.5);

  // The wheel, over the rows: three notches down, then far past the end.
  headless::movePointer(onScreen(150, 200));
  headless::scroll(0, -3);
  headless::deliverPendingEvents();
  EXPECT_DOUBLE_EQ(scroll->scrollOffset(), 120);
  headless::scroll(0, -100);
  headless::deliverPendingEvents();
  EXPECT_DOUBLE_EQ(scroll->scrollOffset(), most);
  EXPECT_TRUE(visible(sliders.back()));
  EXPECT_FALSE(visible(sliders.front()));
  EXPECT_NEAR(NSMaxY(scroller()->widget), kContent.size.height, 0.5);

  // The scroller's grab dragged to the top.
  const NSRect grab = scroller()->widget;
  headless::movePointer(centreOf(grab));
  headless::mouseDown();
  headless::movePointer(onScreen(grab.origin.x + grab.size.width / 2, -50));
  headless::mouseUp();
  headless::deliverPendingEvents();
  EXPECT_DOUBLE_EQ(scroll->scrollOffset(), 0);

  // Tab brings each slider into view in turn, the last one too, and round
  // to the first.
  for (int i = 0; i < kRows; ++i) {
    headless::pressKey(kTab);
    headless::deliverPendingEvents();
    const auto item = itemFor(panel, sliders[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(item && item->focused) << i;
    EXPECT_TRUE(visible(sliders[static_cast<std::size_t>(i)])) << i;
  }
  headless::pressKey(kTab);
  headless::deliverPendingEvents();
  EXPECT_TRUE(visible(sliders.front()));
  EXPECT_DOUBLE_EQ(scroll->scrollOffset(), 0);
}

TEST_F(PanelPaintingTest, APointPadTakesTheClickedPointWithYUp) {
  auto pad = PointPad::create(NSRect{});
  pad->setRange(NSPoint{0, 0}, NSPoint{2, 1});
  Ref<NSPanel> panel = showPanel(NSTitledWindowMask | NSUtilityWindowMask, {{"Where", pad, 48}});
  const auto item = itemFor(panel, pad);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->kind, PanelItemKind::PointPad);
  const NSRect w = item->widget;
  // A quarter from the left, a quarter from the top.
  headless::click(onScreen(w.origin.x + w.size.width / 4, w.origin.y + w.size.height / 4));
  EXPECT_NEAR(pad->pointValue().x, 0.5, 0.05);
  EXPECT_NEAR(pad->pointValue().y, 0.75, 0.05);
  EXPECT_FALSE(log->senders.empty());
}

}  // namespace
}  // namespace lp::test

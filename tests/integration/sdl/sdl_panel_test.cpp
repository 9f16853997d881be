// Panels on the SDL backend in a real X session: a panel with a label and
// a slider appears under its title and the program's class, shows its
// theme's colours in a screenshot, and a drag with the X server's own
// pointer moves the slider and sends its action.
#include "tests/integration/sdl/sdl_fixture.h"

#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/media/ns_color.h"
#include "platform/appkit/windows/ns_panel.h"
#include "platform/appkit/controls/ns_slider.h"
#include "platform/appkit/controls/ns_text_field.h"
#include "platform/appkit/panels/panel_painter.h"
#include "platform/runtime/runtime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

class SdlPanelActionLog : public NSObject {
  LP_OBJC_CLASS(SdlPanelActionLog)
 public:
  std::vector<NSObject*> senders;
  static void changed(id self, SEL, id sender) { static_cast<SdlPanelActionLog*>(self)->senders.push_back(sender); }
};

LP_DEFINE_CLASS(SdlPanelActionLog, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "changed:", lp::rt::impOf<&SdlPanelActionLog::changed>(), "v@:@");
})

namespace lp::test {
namespace {

constexpr NSUInteger kUtilityPanel = NSTitledWindowMask | NSClosableWindowMask | NSUtilityWindowMask;
constexpr NSUInteger kHudPanel = kUtilityPanel | NSHUDWindowMask;

std::string hex(std::uint32_t pixel) {
  char text[16];
  std::snprintf(text, sizeof text, "#%06x", pixel);
  return text;
}

int brightest(std::uint32_t p) { return std::max({int(p >> 16) & 0xff, int(p >> 8) & 0xff, int(p) & 0xff}); }
int darkest(std::uint32_t p) { return std::min({int(p >> 16) & 0xff, int(p >> 8) & 0xff, int(p) & 0xff}); }

class SdlPanelTest : public SdlBackendTest {
 protected:
  static void SetUpTestSuite() {
    startBackend();
    if (skipReason().empty()) {
      // The application takes the window system's events from here on.
      NSApplication::sharedApplication();
    }
  }

  void SetUp() override {
    SdlBackendTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    for (const char* tool : {"xdotool", "xwd", "convert"}) {
      if (!haveProgram(tool)) {
        GTEST_SKIP() << tool << " is needed";
      }
    }
  }

  void TearDown() override {
    if (panel_) {
      panel_->orderOut(nullptr);
      panel_ = nullptr;
    }
    SdlBackendTest::TearDown();
  }

  // A 300 x 400 panel as the player builds it, with one row at the top: a
  // right-aligned label and a slider from 0 to 10, at content (100, 150)
  // in the platform's coordinates.
  void showPanel(NSUInteger style, bool whiteLabel) {
    panel_ = NSPanel::create(NSMakeRect(100, 150, 300, 400), style, NSBackingStoreBuffered, YES);
    panel_->setTitle(NSString::create("Parameters"));
    auto view = NSView::create(NSMakeRect(0, 0, 300, 400));
    auto row = NSView::create(NSMakeRect(0, 368, 300, 24));
    label_ = NSTextField::labelWithString(NSString::create("Brightness"));
    label_->setFrame(NSMakeRect(8, 0, 110, 24));
    label_->setAlignment(NSTextAlignmentRight);
    if (whiteLabel) {
      label_->setTextColor(NSColor::whiteColor());
    }
    slider_ = NSSlider::create(NSMakeRect(124, 0, 168, 24));
    slider_->setMaxValue(10);
    slider_->setTarget(log_);
    slider_->setAction(LP_SEL("changed:"));
    row->addSubview(label_);
    row->addSubview(slider_);
    view->addSubview(row);
    panel_->contentView()->addSubview(view);
    panel_->orderFront(nullptr);
    pump(0.3, [&] { return panel_->painter()->presentedFrames() > 0; });
  }

  unsigned long panelXid() const { return xid(panel_->existingNativeWindow()); }

  // Where a point of the panel's content (y down) is on the X screen.
  std::optional<std::pair<int, int>> onScreen(double x, double y) const {
    auto g = xwininfo(panelXid());
    if (!g) {
      return std::nullopt;
    }
    return std::make_pair(g->x + int(std::lround(x)), g->y + int(std::lround(y)));
  }

  std::optional<appkit::PanelItem> itemFor(const NSView* view) const {
    for (const appkit::PanelItem& item : panel_->painter()->lastItems()) {
      if (item.view == view) {
        return item;
      }
    }
    return std::nullopt;
  }

  Ref<SdlPanelActionLog> log_ = makeRef<SdlPanelActionLog>();
  Ref<NSPanel> panel_;
  Ref<NSTextField> label_;
  Ref<NSSlider> slider_;
};

TEST_F(SdlPanelTest, APanelAppearsUnderItsTitleAndTheProgramsClass) {
  showPanel(kHudPanel, true);
  ASSERT_NE(panelXid(), 0u);
  std::string found;
  EXPECT_TRUE(pollUntil(10.0,
                        [&] {
                          found = run("xdotool search --onlyvisible --name '^Parameters$' 2>/dev/null");
                          return found.find(std::to_string(panelXid())) != std::string::npos;
                        }))
      << "xdotool found: " << found;
  // No bundle around the test program: the class is its file's name.
  EXPECT_EQ(xprop(panelXid(), "WM_CLASS"), "\"sdl_panel_test\", \"sdl_panel_test\"");
}

// A screenshot shows the theme. Without a compositor the X server shows
// what the panel drew as it is: the HUD fill premultiplied by its 86%
// opacity (0.11 x 0.86 of 255, about 24), the utility fill the window grey
// (0.93 of 255, about 237), each within 6 steps for the visual's rounding.
// Label text is anti-aliased: only its brightest (HUD, white) or darkest
// (utility, black) pixel is asked for.
TEST_F(SdlPanelTest, AScreenshotShowsTheColoursOfThePanelsTheme) {
  struct Case {
    const char* name;
    NSUInteger style;
    bool whiteLabel;
    int fill;
    bool lightText;
  };
  const Case cases[] = {{"HUD", kHudPanel, true, 24, true}, {"utility", kUtilityPanel, false, 237, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    showPanel(c.style, c.whiteLabel);
    const auto label = itemFor(label_);
    ASSERT_TRUE(label);
    bool fillSeen = false, textSeen = false;
    std::uint32_t fill = 0;
    pollUntil(10.0, [&] {
      pump(0.05);
      auto shot = screenshot();
      auto below = onScreen(150, 300);
      if (!shot || !below) {
        return false;
      }
      fill = shot->pixel(below->first, below->second);
      fillSeen = std::abs(brightest(fill) - c.fill) <= 6 && std::abs(darkest(fill) - c.fill) <= 6;
      auto origin = onScreen(label->widget.origin.x, label->widget.origin.y);
      textSeen = false;
      for (int y = 0; y < int(label->widget.size.height); ++y) {
        for (int x = 0; x < int(label->widget.size.width); ++x) {
          const std::uint32_t p = shot->pixel(origin->first + x, origin->second + y);
          textSeen = textSeen || (c.lightText ? brightest(p) >= 200 : darkest(p) <= 60);
        }
      }
      return fillSeen && textSeen;
    });
    EXPECT_TRUE(fillSeen) << hex(fill);
    EXPECT_TRUE(textSeen);
    panel_->orderOut(nullptr);
    pump(0.1);
  }
}

TEST_F(SdlPanelTest, DraggingTheSliderWithThePointerMovesItAndSendsItsAction) {
  showPanel(kHudPanel, true);
  const auto item = itemFor(slider_);
  ASSERT_TRUE(item);
  const double middle = item->widget.origin.y + item->widget.size.height / 2;
  const auto from = onScreen(item->widget.origin.x + 4, middle);
  const auto half = onScreen(item->widget.origin.x + item->widget.size.width / 2, middle);
  // The knob's centre stops half a knob short of the ends: 2 points from
  // the right end it is at the maximum.
  const auto end = onScreen(NSMaxX(item->widget) - 2, middle);
  ASSERT_TRUE(from && half && end);
  char command[256];
  std::snprintf(command, sizeof command,
                "xdotool mousemove %d %d sleep 0.1 mousedown 1 sleep 0.1 mousemove %d %d sleep 0.1 mousemove %d %d",
                from->first, from->second, half->first, half->second, end->first, end->second);
  EXPECT_TRUE(runAndPump(command, [&] { return slider_->doubleValue() == 10; })) << slider_->doubleValue();
  std::snprintf(command, sizeof command, "xdotool mousemove %d %d sleep 0.1 mouseup 1", half->first, half->second);
  // Back to the middle before the release.
  EXPECT_TRUE(runAndPump(command, [&] { return std::abs(slider_->doubleValue() - 5) < 0.5; }))
      << slider_->doubleValue();
  EXPECT_GE(log_->senders.size(), 2u);
  EXPECT_TRUE(std::all_of(log_->senders.begin(), log_->senders.end(), [&](NSObject* s) { return s == slider_.get(); }));
}

}  // namespace
}  // namespace lp::test

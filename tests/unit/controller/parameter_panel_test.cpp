// The parameter panel around the player: which inputs it lists, what an
// edit saves and how it comes back at the next start, the panel's fade-in,
// fade-out and delayed close with "parametersVisible", and the Help
// command. Edits go through the panel's own controls, as a user's would.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "package/protocol_keys.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/media/ns_color.h"
#include "platform/appkit/controls/ns_color_well.h"
#include "platform/appkit/media/ns_image.h"
#include "platform/appkit/controls/ns_image_view.h"
#include "platform/appkit/controls/ns_slider.h"
#include "platform/appkit/controls/ns_button.h"
#include "platform/appkit/controls/ns_pop_up_button.h"
#include "platform/appkit/controls/ns_text_field.h"
#include "platform/appkit/panels/panel_painter.h"
#include "platform/appkit/views/key_codes.h"
#include "platform/appkit/windows/ns_panel.h"
#include "platform/backends/headless/headless_control.h"
#include "platform/composer/qc_composition_parameter_view.h"
#include "platform/composer/qc_port_attributes.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_run_loop.h"
#include "platform/foundation/ns_timer.h"
#include "platform/foundation/ns_user_defaults.h"
#include "platform/foundation/value_conversions.h"
#include "platform/foundation/ns_url.h"
#include "tests/unit/composer/test_clips.h"
#include "tests/unit/controller/controller_fixture.h"
#include "views/runner_window.h"

namespace lp::test {
namespace {

Ref<NSObject> num(double d) { return NSNumber::numberWithDouble(d); }
Ref<NSObject> str(const char* s) { return NSString::create(s); }

Ref<NSDictionary> attributes(std::initializer_list<std::pair<NSString*, Ref<NSObject>>> pairs) {
  auto d = NSMutableDictionary::create();
  for (const auto& [key, value] : pairs) d->setObject(value, key);
  return d->copy();
}

// The four components of a saved colour, or of a colour.
std::vector<double> components(const NSObject* value) {
  if (const auto* color = lp::as<NSColor>(value)) {
    CGFloat r, g, b, a;
    color->getRed(&r, &g, &b, &a);
    return {r, g, b, a};
  }
  std::vector<double> out;
  if (const auto* array = lp::as<NSArray>(value)) {
    for (const Ref<NSObject>& n : *array) out.push_back(lp::as<NSNumber>(n.get()) ? lp::doubleValue(n) : NAN);
  }
  return out;
}

Ref<NSMutableDictionary> inputsComposition(const std::vector<Port>& inputs) {
  return scriptComposition("function main(inputs, context) return {} end", inputs, {}, false);
}

class PanelTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // Timers and animations run on this clock, turned by hand.
    lp::setRunLoopClockForTesting([this] { return now; });
  }
  void TearDown() override {
    ControllerTest::TearDown();
    lp::setRunLoopClockForTesting(nullptr);
  }

  // A player with the panel option and saving as given.
  RunnerController* playWith(const std::vector<Port>& inputs, int panelMode, bool save) {
    auto stub = inputsComposition(inputs);
    setOption(stub, "net.morvane.lw.parameters", NSNumber::numberWithInt(panelMode));
    setOption(stub, "net.morvane.lw.saveInputParameters", save ? kCFBooleanTrue : kCFBooleanFalse);
    writeBundle(BundleSpec{.stub = stub, .stubBytes = {}, .interfaceFile = nullptr, .info = {}, .plugIns = {}});
    return startPlayer();
  }
  // The next start of the same bundle: the user defaults are read back
  // from their file.
  RunnerController* restart() {
    controller = nullptr;
    NSUserDefaults::resetStandardUserDefaults();
    return startPlayer();
  }

  void advance(double seconds) {
    now += seconds;
    NSRunLoop::mainRunLoop()->runOnce(0);
  }

  NSObject* parametersVisible() const {
    return controller->_winDictInput->objectForKey(lp::protocol::parametersVisible());
  }
  Ref<NSObject> saved(const char* key) const { return NSUserDefaults::standardUserDefaults()->objectForKey(key); }
  Ref<NSObject> input(const char* key) const { return controller->renderer->valueForInputKey(NSString::create(key)); }
  NSControl* control(const char* key) const { return controller->qcparamView->controlForKey(key); }

  double now = 1000;
};

TEST_F(PanelTest, TheDelegateListsOnlyPlainTypedInputs) {
  auto c = makeRef<RunnerController>();
  NSString* type = QCPortAttributeTypeKey;
  NSString* name = QCPortAttributeNameKey;
  const struct {
    const char* key;
    Ref<NSDictionary> attributes;
    bool listed;
  } cases[] = {
      {"_protocolInput_NSWindow", attributes({{type, QCPortTypeStructure}}), false},
      {"_speed", attributes({{type, QCPortTypeNumber}, {name, str("Speed")}}), false},
      {"speed", attributes({{type, QCPortTypeNumber}, {name, str("_Speed")}}), false},
      {"settings", attributes({{type, QCPortTypeStructure}, {name, str("Settings")}}), false},
      {"untyped", attributes({{name, str("Untyped")}}), false},
      {"nothing", nullptr, false},
      {"speed", attributes({{type, QCPortTypeNumber}, {name, str("Speed")}}), true},
      {"speed", attributes({{type, QCPortTypeNumber}}), true},
      {"speed", attributes({{type, QCPortTypeNumber}, {name, num(3)}}), true},
      {"tint", attributes({{type, QCPortTypeColor}, {name, str("Tint_")}}), true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.key);
    EXPECT_EQ(c->compositionParameterViewShouldDisplayParameterWithKey(nullptr, NSString::create(k.key), k.attributes),
              k.listed);
  }

  // The panel's view asks the controller by selector.
  auto stub = scriptComposition("function main(inputs, context) return {} end",
                                {{"_protocolInput_NSWindow", "structure"},
                                 {"_hidden", "number"},
                                 {"speed", "number"},
                                 {"settings", "structure"},
                                 {"on", "boolean"}},
                                {}, true);
  setOption(stub, "net.morvane.lw.parameters", NSNumber::numberWithInt(1));
  RunnerController* player = play(stub);
  ASSERT_TRUE(player && player->qcparamView);
  EXPECT_EQ(player->qcparamView->shownKeys(), (std::vector<std::string>{"speed", "on"}));
}

TEST_F(PanelTest, AnEditedColourIsSavedAsFourNumbersAndComesBackCalibratedAtTheNextStart) {
  RunnerController* player = playWith({{"tint", "color"}, {"grey", "color"}}, 1, true);
  ASSERT_TRUE(player && player->parameterWindow);
  auto* tint = lp::as<NSColorWell>(control("tint"));
  ASSERT_TRUE(tint);
  ASSERT_TRUE(tint->performUserEdit(NSColor::colorWithCalibratedRed(1, 0.5, 0, 0.25)));
  EXPECT_EQ(components(saved("tint")), (std::vector<double>{1, 0.5, 0, 0.25}));
  ASSERT_TRUE(lp::as<NSArray>(saved("tint").get()));
  // The snapshot is refreshed with it.
  EXPECT_EQ(components(player->_prefs->objectForKey("tint")), (std::vector<double>{1, 0.5, 0, 0.25}));
  // A grey is stored by its red, green and blue.
  ASSERT_TRUE(lp::as<NSColorWell>(control("grey"))->performUserEdit(NSColor::colorWithCalibratedWhite(0.5, 1)));
  EXPECT_EQ(components(saved("grey")), (std::vector<double>{0.5, 0.5, 0.5, 1}));

  ASSERT_TRUE(restart());
  Ref<NSObject> restored = input("tint");
  ASSERT_TRUE(restored);
  EXPECT_TRUE(restored->isEqual(NSColor::colorWithCalibratedRed(1, 0.5, 0, 0.25))) << restored->descriptionString();
  EXPECT_TRUE(input("grey")->isEqual(NSColor::colorWithCalibratedRed(0.5, 0.5, 0.5, 1)));
}

TEST_F(PanelTest, AnEditedImageIsSavedAsTIFFAndAnEmptiedOneLeavesNoEntry) {
  RunnerController* player = playWith({{"picture", "image"}}, 2, true);
  ASSERT_TRUE(player && player->parameterWindow);
  auto* well = lp::as<NSImageView>(control("picture"));
  ASSERT_TRUE(well);
  const std::string file =
      std::string(std::getenv("LUMENPLAY_SOURCE_DIR") ? std::getenv("LUMENPLAY_SOURCE_DIR") : ".") +
      "/tests/unit/composer/fixtures/orange.png";
  const lp::Result<void> choice = well->performUserChoosePath(NSString::create(file));
  ASSERT_TRUE(choice.ok()) << choice.error();
  auto* data = lp::as<NSData>(saved("picture").get());
  ASSERT_TRUE(data);
  ASSERT_GE(data->length(), 4u);
  const std::string magic(reinterpret_cast<const char*>(data->bytes()), 4);
  EXPECT_TRUE(magic == std::string("II*\0", 4) || magic == std::string("MM\0*", 4)) << "not TIFF data";
  Ref<NSImage> chosen = NSImage::createWithContentsOfFile(NSString::create(file));
  ASSERT_TRUE(chosen);

  ASSERT_TRUE(restart());
  auto* restored = lp::as<NSImage>(input("picture").get());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->pixels().rgba, chosen->pixels().rgba);

  // The user deletes the image: the saved entry goes.
  ASSERT_TRUE(static_cast<NSImageView*>(control("picture"))->performUserClear());
  EXPECT_FALSE(saved("picture"));
  EXPECT_FALSE(controller->_prefs->objectForKey("picture"));
}

TEST_F(PanelTest, ADroppedMovieIsSavedAsItsPathAndPlaysAgainAtTheNextStart) {
  RunnerController* player = playWith({{"picture", "image"}}, 2, true);
  ASSERT_TRUE(player && player->parameterWindow);
  auto* well = lp::as<NSImageView>(control("picture"));
  ASSERT_TRUE(well);
  const std::string clip =
      (std::filesystem::temp_directory_path() / ("lp-panel-" + std::to_string(::getpid()) + ".mp4")).string();
  if (!makeClip(clip, 3, 10)) GTEST_SKIP() << "the ffmpeg command cannot make a test clip";
  const lp::Result<void> dropped = well->performUserDrop(NSArray::arrayWithObjects({NSString::create(clip)}));
  ASSERT_TRUE(dropped.ok()) << dropped.error();
  auto* path = lp::as<NSString>(saved("picture").get());
  ASSERT_TRUE(path) << "saved as " << (saved("picture") ? saved("picture")->descriptionString() : "nothing");
  EXPECT_EQ(path->str(), clip);
  auto* playing = lp::as<NSURL>(input("picture").get());
  ASSERT_TRUE(playing);
  EXPECT_EQ(playing->path()->str(), clip);

  ASSERT_TRUE(restart());
  auto* restored = lp::as<NSURL>(input("picture").get());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->path()->str(), clip);
  // The well shows the movie it plays, as it shows a restored image.
  controller->parameters(nullptr);
  advance(0.5);
  headless::deliverPendingEvents();
  auto* panel = lp::as<NSPanel>(static_cast<NSObject*>(controller->parameterWindow.get()));
  ASSERT_TRUE(panel);
  well = lp::as<NSImageView>(control("picture"));
  ASSERT_TRUE(well && well->movieURL());
  EXPECT_EQ(well->movieURL()->path()->str(), clip);
  const auto drawn = std::find_if(panel->painter()->lastItems().begin(), panel->painter()->lastItems().end(),
                                  [&](const appkit::PanelItem& item) { return item.view == well; });
  ASSERT_NE(drawn, panel->painter()->lastItems().end());
  EXPECT_EQ(drawn->text, std::filesystem::path(clip).filename().string());
  std::filesystem::remove(clip);
}

TEST_F(PanelTest, WithSavingOffEditsStoreNothingYetEarlierValuesComeBack) {
  auto stub = inputsComposition({{"speed", "number"}});
  setOption(stub, "net.morvane.lw.parameters", NSNumber::numberWithInt(1));
  writeBundle(BundleSpec{.stub = stub, .stubBytes = {}, .interfaceFile = nullptr, .info = {}, .plugIns = {}});
  // Saved in an earlier run.
  NSUserDefaults::standardUserDefaults()->setObject(num(0.75), "speed");
  RunnerController* player = startPlayer();
  ASSERT_TRUE(player && player->parameterWindow);
  EXPECT_EQ(lp::doubleValue(input("speed")), 0.75);

  auto* slider = lp::as<NSSlider>(control("speed"));
  ASSERT_TRUE(slider);
  ASSERT_TRUE(slider->performUserEdit(0.25));
  EXPECT_EQ(lp::doubleValue(input("speed")), 0.25);
  EXPECT_EQ(lp::doubleValue(saved("speed")), 0.75);
}

TEST_F(PanelTest, ASavedValueThatDoesNotFitItsInputIsSkippedWithOneLine) {
  const struct {
    const char* key;
    const char* type;
    Ref<NSObject> value;
  } cases[] = {
      {"tint", "color", str("red")},
      {"tint", "color", NSArray::arrayWithObjects({num(1).get(), num(0).get(), str("0").get(), num(1).get()})},
      {"picture", "image", NSData::dataWithBytes("not an image", 12)},
      {"picture", "image", num(3)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.value->descriptionString());
    auto stub = inputsComposition({{k.key, k.type}});
    setOption(stub, "net.morvane.lw.parameters", NSNumber::numberWithInt(1));
    writeBundle(BundleSpec{.stub = stub, .stubBytes = {}, .interfaceFile = nullptr, .info = {}, .plugIns = {}});
    NSUserDefaults::standardUserDefaults()->setObject(k.value, k.key);
    ::testing::internal::CaptureStderr();
    RunnerController* player = startPlayer();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(player);
    const Ref<NSObject> value = input(k.key);
    const std::string expected = std::string("\"") + k.key + "\"";
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    // The input keeps the composition's own value.
    if (std::string(k.type) == "image") {
      EXPECT_FALSE(lp::as<NSImage>(value.get()));
    } else {
      EXPECT_TRUE(lp::as<NSColor>(value.get()));
    }
    controller = nullptr;
    NSUserDefaults::standardUserDefaults()->removeObjectForKey(k.key);
  }
}

// --- The drawn panel --------------------------------------------------------

double midX(NSRect r) { return r.origin.x + r.size.width / 2; }
double midY(NSRect r) { return r.origin.y + r.size.height / 2; }
int red(std::uint32_t rgba) { return static_cast<int>(rgba >> 24); }
int green(std::uint32_t rgba) { return static_cast<int>((rgba >> 16) & 0xff); }
int blue(std::uint32_t rgba) { return static_cast<int>((rgba >> 8) & 0xff); }
// The light theme's slider grab and check mark are ImGui's blue.
bool bluish(std::uint32_t rgba) { return blue(rgba) - red(rgba) > 60; }

class DrawnPanelTest : public PanelTest {
 protected:
  // Shows the panel, makes it key and lets its first paint happen.
  NSPanel* showPanel() {
    NSPanel* panel = lp::as<NSPanel>(static_cast<NSObject*>(controller->parameterWindow.get()));
    if (!panel) return nullptr;
    controller->parameters(nullptr);
    advance(0.5);
    headless::deliverPendingEvents();
    return panel;
  }
  static std::optional<appkit::PanelItem> drawn(NSPanel* panel, const NSView* view) {
    for (const appkit::PanelItem& item : panel->painter()->lastItems()) {
      if (item.view == view) return item;
    }
    return std::nullopt;
  }
  // A point of the panel's content (y down) on the screen (y up).
  static NSPoint onScreen(NSPanel* panel, double x, double y) {
    const NSRect content = panel->contentRectForFrameRect(panel->frame());
    return NSPoint{content.origin.x + x, NSMaxY(content) - y};
  }
  static bool inSight(NSPanel* panel, const NSView* view) {
    const auto item = drawn(panel, view);
    return item && item->frame.origin.y >= -0.5 && NSMaxY(item->frame) <= 400.5;
  }
};

// What the last run saved is what the panel shows at launch: in its
// controls' values and in the pixels drawn, before anything is touched.
TEST_F(DrawnPanelTest, SavedValuesAreShownAtLaunch) {
  auto menu = NSDictionary::dictionaryWithPairs(
      {{LP_STR("menuItems"),
        NSArray::arrayWithObjects({str("Calm").get(), str("Wild").get(), str("Still").get()}).get()}});
  auto range =
      NSDictionary::dictionaryWithPairs({{LP_STR("minimum"), num(0).get()}, {LP_STR("maximum"), num(1).get()}});
  auto stub =
      inputsComposition({{"level", "number", num(0.5), range},
                         {"on", "boolean"},
                         {"mode", "index", nullptr, menu},
                         {"tint", "color"},
                         {"picture", "image"},
                         {"where", "structure", NSArray::arrayWithObjects({num(0.25).get(), num(0.25).get()}),
                          NSDictionary::dictionaryWithPairs(
                              {{LP_STR("minimum"), NSArray::arrayWithObjects({num(0).get(), num(0).get()}).get()},
                               {LP_STR("maximum"), NSArray::arrayWithObjects({num(1).get(), num(2).get()}).get()}})}});
  setOption(stub, "net.morvane.lw.parameters", NSNumber::numberWithInt(1));
  setOption(stub, "net.morvane.lw.saveInputParameters", kCFBooleanTrue);
  writeBundle(BundleSpec{.stub = stub, .stubBytes = {}, .interfaceFile = nullptr, .info = {}, .plugIns = {}});
  NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
  defaults->setObject(num(0.907), "level");
  defaults->setObject(kCFBooleanTrue, "on");
  defaults->setObject(NSNumber::numberWithInt(2), "mode");
  defaults->setObject(NSArray::arrayWithObjects({num(1).get(), num(0).get(), num(0).get(), num(1).get()}), "tint");
  lp::RasterImage greenPixels{4, 4, std::vector<std::uint8_t>(64, 0)};
  for (int i = 0; i < 16; ++i) greenPixels.rgba[i * 4 + 1] = greenPixels.rgba[i * 4 + 3] = 255;
  defaults->setObject(NSImage::createWithPixels(greenPixels)->TIFFRepresentation(), "picture");
  defaults->setObject(NSArray::arrayWithObjects({num(0.5).get(), num(1.5).get()}), "where");
  RunnerController* player = startPlayer();
  ASSERT_TRUE(player && player->parameterWindow);
  stopLink();
  EXPECT_EQ(player->parameterWindow->title()->str(), "Parameters");
  NSPanel* panel = showPanel();
  ASSERT_TRUE(panel);
  const headless::Pixels pixels = headless::paintedPixels(panel);
  ASSERT_EQ(pixels.height, 400);
  const auto at = [&](double x, double y) {
    return pixels.at(static_cast<int>(x), pixels.height - 1 - static_cast<int>(y));
  };
  QCCompositionParameterView* view = player->qcparamView;

  // The slider and its field: the knob stands at 0.907 of the track.
  auto* slider = lp::as<NSSlider>(control("level"));
  ASSERT_TRUE(slider);
  EXPECT_DOUBLE_EQ(slider->doubleValue(), 0.907);
  EXPECT_EQ(view->controlsForKey("level")[1]->stringValue()->str(), "0.907");
  const auto track = drawn(panel, slider);
  ASSERT_TRUE(track);
  const double middle = track->widget.origin.y + track->widget.size.height / 2;
  double first = -1, last = -1;
  for (double x = track->widget.origin.x; x < NSMaxX(track->widget); ++x) {
    if (!bluish(at(x, middle))) continue;
    if (first < 0) first = x;
    last = x;
  }
  ASSERT_GE(first, 0) << "no knob drawn";
  const double knob = last - first + 1;
  const double expected = track->widget.origin.x + 2 + 0.907 * (track->widget.size.width - 4 - knob) + knob / 2;
  EXPECT_NEAR((first + last) / 2, expected, 3.0);

  // The checkbox is checked: its mark is drawn.
  auto* box = lp::as<NSButton>(control("on"));
  ASSERT_TRUE(box);
  EXPECT_EQ(box->state(), NSControlStateValueOn);
  const auto check = drawn(panel, box);
  ASSERT_TRUE(check);
  int marked = 0;
  for (double y = check->widget.origin.y; y < NSMaxY(check->widget); ++y) {
    for (double x = check->widget.origin.x; x < check->widget.origin.x + check->widget.size.height; ++x) {
      marked += bluish(at(x, y));
    }
  }
  EXPECT_GT(marked, 10);

  EXPECT_EQ(lp::as<NSPopUpButton>(control("mode"))->indexOfSelectedItem(), 2);
  // A point, with its range's corners from the script's declaration.
  const std::vector<NSControl*> point = view->controlsForKey("where");
  ASSERT_EQ(point.size(), 3u);
  EXPECT_EQ(point[1]->stringValue()->str(), "0.5");
  EXPECT_EQ(point[2]->stringValue()->str(), "1.5");

  // The colour well is red, the image well green in its middle.
  const auto well = drawn(panel, control("tint"));
  ASSERT_TRUE(well);
  const std::uint32_t swatch = at(midX(well->widget), midY(well->widget));
  EXPECT_GE(red(swatch), 250);
  EXPECT_LE(green(swatch), 5);
  const auto image = drawn(panel, control("picture"));
  ASSERT_TRUE(image);
  const std::uint32_t middlePixel = at(midX(image->widget), midY(image->widget));
  EXPECT_GE(green(middlePixel), 250);
  EXPECT_LE(red(middlePixel), 5);

  // The first touch starts from what is shown: a click on the checkbox
  // turns it off, and that is saved.
  headless::click(onScreen(panel, check->widget.origin.x + check->widget.size.height / 2, midY(check->widget)));
  EXPECT_EQ(box->state(), NSControlStateValueOff);
  EXPECT_EQ(saved("on").get(), kCFBooleanFalse);
}

// Forty inputs of every kind in a 300 x 400 panel: each is reached by the
// wheel and by Tab.
TEST_F(DrawnPanelTest, FortyInputsAreAllReachableByWheelAndByTab) {
  const char* kinds[] = {"number", "boolean", "index", "string", "color", "image"};
  std::vector<Port> ports;
  for (int i = 0; i < 40; ++i) ports.push_back({"in" + std::to_string(i), kinds[i % 6]});
  RunnerController* player = playWith(ports, 1, true);
  ASSERT_TRUE(player && player->parameterWindow);
  stopLink();
  QCCompositionParameterView* view = player->qcparamView;
  ASSERT_EQ(view->shownKeys().size(), 40u);
  NSScrollView* scroll = view->scrollView();
  ASSERT_TRUE(scroll && scroll->maxScrollOffset() > 0);
  NSPanel* panel = showPanel();
  ASSERT_TRUE(panel);
  ASSERT_TRUE(panel->isKeyWindow());
  EXPECT_TRUE(inSight(panel, control("in0")));
  EXPECT_FALSE(inSight(panel, control("in39")));

  headless::movePointer(onScreen(panel, 150, 200));
  headless::scroll(0, -1000);
  headless::deliverPendingEvents();
  EXPECT_DOUBLE_EQ(scroll->scrollOffset(), scroll->maxScrollOffset());
  EXPECT_TRUE(inSight(panel, control("in39")));
  headless::scroll(0, 1000);
  headless::deliverPendingEvents();
  EXPECT_DOUBLE_EQ(scroll->scrollOffset(), 0);

  // Tab visits every control of every row, each in sight when it has the
  // focus, and comes round to the first.
  std::vector<bool> reached(40, false);
  const NSView* firstFocused = nullptr;
  for (int press = 0; press < 200; ++press) {
    headless::pressKey({"\t", kVK_Tab});
    headless::deliverPendingEvents();
    const NSView* focused = nullptr;
    for (const appkit::PanelItem& item : panel->painter()->lastItems()) {
      if (item.focused) focused = item.view;
    }
    ASSERT_TRUE(focused) << press;
    if (focused == firstFocused) break;
    if (!firstFocused) firstFocused = focused;
    EXPECT_TRUE(inSight(panel, focused)) << press;
    for (int i = 0; i < 40; ++i) {
      for (NSControl* c : view->controlsForKey("in" + std::to_string(i))) reached[i] = reached[i] || c == focused;
    }
  }
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(reached[i]) << "in" << i;
}

// Escape while a field of the panel is being edited cancels the edit; the
// player goes on even when Escape is set to quit it. In the main window
// it still quits.
TEST_F(DrawnPanelTest, EscapeInAPanelFieldCancelsTheEditAndDoesNotQuit) {
  EXPECT_EXIT(
      {
        auto stub = inputsComposition({{"title", "string", str("kept")}});
        setOption(stub, "net.morvane.lw.parameters", NSNumber::numberWithInt(1));
        setOption(stub, "net.morvane.lw.escToExit", kCFBooleanTrue);
        writeBundle(BundleSpec{.stub = stub, .stubBytes = {}, .interfaceFile = nullptr, .info = {}, .plugIns = {}});
        RunnerController* player = startPlayer();
        if (!player || !player->parameterWindow) std::exit(3);
        stopLink();
        NSPanel* panel = showPanel();
        auto* field = lp::as<NSTextField>(control("title"));
        const auto item = drawn(panel, field);
        if (!item) std::exit(4);
        headless::click(onScreen(panel, midX(item->widget), midY(item->widget)));
        headless::pressKey({"x", std::nullopt});
        headless::pressKey({"\x1b", kVK_Escape});
        NSRunLoop::mainRunLoop()->runOnce(0);
        const auto* value = lp::as<NSString>(input("title").get());
        if (field->stringValue()->str() != "kept" || !value || value->str() != "kept") {
          std::exit(5);
        }
        std::fprintf(stderr, "still playing after escape in the panel\n");
        headless::focusWindow(player->appWindow);
        headless::deliverPendingEvents();
        headless::pressKey({"\x1b", kVK_Escape});
        NSRunLoop::mainRunLoop()->runOnce(0);
        std::exit(6);
      },
      ::testing::ExitedWithCode(0), "still playing after escape in the panel");
}

TEST_F(PanelTest, ClosingFadesOutAndClosesLaterUnlessThePanelIsShownAgain) {
  RunnerController* player = playWith({{"speed", "number"}}, 1, false);
  ASSERT_TRUE(player && player->parameterWindow);
  stopLink();
  NSWindow* panel = player->parameterWindow;
  EXPECT_FALSE(parametersVisible()) << "absent until the panel is first shown";

  player->parameters(nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(parametersVisible(), kCFBooleanTrue);
  advance(0.5);  // the focus request is answered on the loop's next turn
  EXPECT_TRUE(panel->isKeyWindow());
  EXPECT_EQ(panel->alphaValue(), 1.0) << "faded in";

  // The user's close button asks the controller, which keeps the panel on
  // screen while it fades.
  ASSERT_TRUE(headless::userClosesWindow(panel));
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(parametersVisible(), kCFBooleanFalse);
  advance(0.5);
  EXPECT_TRUE(player->appWindow->isKeyWindow());
  EXPECT_EQ(panel->alphaValue(), 0.0);
  EXPECT_TRUE(panel->isVisible());

  // Shown again within the second: the close is called off.
  player->parameters(player);
  EXPECT_EQ(parametersVisible(), kCFBooleanTrue);
  advance(0.6);
  advance(2.0);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->alphaValue(), 1.0);

  // Closed and left alone, it goes a second later.
  EXPECT_FALSE(player->windowShouldClose(panel));
  advance(0.9);
  EXPECT_TRUE(panel->isVisible());
  advance(0.2);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(panel->alphaValue(), 0.0);
  EXPECT_EQ(parametersVisible(), kCFBooleanFalse);

  // And it comes back from there.
  player->parameters(nullptr);
  advance(0.5);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->alphaValue(), 1.0);
}

TEST_F(PanelTest, OtherWindowsMayCloseAndWithoutAPanelNothingHappens) {
  RunnerController* player = playWith({{"speed", "number"}}, 1, false);
  ASSERT_TRUE(player && player->parameterWindow);
  stopLink();
  EXPECT_TRUE(player->windowShouldClose(player->appWindow));
  EXPECT_FALSE(parametersVisible());
  player->parameters(nullptr);
  EXPECT_TRUE(player->windowShouldClose(player->appWindow));
  EXPECT_EQ(parametersVisible(), kCFBooleanTrue);
  controller = nullptr;

  // Nothing to show: no panel, and the command does nothing.
  player = playWith({{"settings", "structure"}}, 1, false);
  ASSERT_TRUE(player);
  ASSERT_FALSE(player->parameterWindow);
  stopLink();
  player->parameters(nullptr);
  EXPECT_FALSE(parametersVisible());
  EXPECT_TRUE(player->windowShouldClose(player->appWindow));
}

TEST_F(PanelTest, HelpOpensAnAddressOfEightCharactersOrMore) {
  const struct {
    Ref<NSObject> url;
    std::vector<std::string> opened;
  } cases[] = {
      {nullptr, {}},
      {str("http://"), {}},  // seven: the menu item stays, the command ignores it
      {str("http://a"), {"http://a"}},
      {str("https://example.org/help"), {"https://example.org/help"}},
      {str("not an address"), {}},
      {str("javascript:alert(1)"), {}},  // an address, refused by the desktop's policy
      {num(12345678), {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.url ? k.url->descriptionString() : "absent");
    headless::resetWindowSystem();
    BundleSpec layout;
    if (k.url) layout.info.push_back({"helpURL", k.url});
    writeBundle(layout);
    auto c = makeRef<RunnerController>();
    c->showHelp(nullptr);
    EXPECT_EQ(headless::openedURLs(), k.opened);
  }
}

}  // namespace
}  // namespace lp::test

// The parameter panel around the player: which inputs it lists, what an
// edit saves and how it comes back at the next start, the panel's fade-in,
// fade-out and delayed close with "parametersVisible", and the Help
// command. Edits go through the panel's own controls, as a user's would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/protocol_keys.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/media/ns_color.h"
#include "platform/appkit/controls/ns_color_well.h"
#include "platform/appkit/media/ns_image.h"
#include "platform/appkit/controls/ns_image_view.h"
#include "platform/appkit/controls/ns_slider.h"
#include "platform/backends/headless/headless_control.h"
#include "platform/composer/qc_composition_parameter_view.h"
#include "platform/composer/qc_port_attributes.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_run_loop.h"
#include "platform/foundation/ns_timer.h"
#include "platform/foundation/ns_user_defaults.h"
#include "platform/foundation/value_conversions.h"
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
  const std::string file = std::string(std::getenv("LUMENPLAY_SOURCE_DIR") ? std::getenv("LUMENPLAY_SOURCE_DIR") : ".") +
                           "/tests/unit/composer/fixtures/orange.png";
  std::string error;
  ASSERT_TRUE(well->performUserChoosePath(NSString::create(file), &error)) << error;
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

// Window control: a conforming composition's outputs applied to the main
// window, the parameter panel, the cursor, the user defaults and the
// application. Each test starts the player on a conforming composition,
// stops the link, hands the controller outputs as the frame loop would and
// sends it applyUpdates.
#include <cstdlib>
#include <functional>

#include "controller/implementation_cache.h"
#include "controller/termination_signals.h"
#include "package/protocol_keys.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/media/ns_color.h"
#include "platform/appkit/windows/ns_screen.h"
#include "platform/backends/headless/headless_control.h"
#include "platform/backends/headless/headless_display_services.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/ns_run_loop.h"
#include "platform/foundation/ns_timer.h"
#include "platform/foundation/ns_user_defaults.h"
#include "platform/foundation/value_conversions.h"
#include "platform/graphics/cg_cursor.h"
#include "platform/graphics/cg_display.h"
#include "platform/graphics/cg_window_level.h"
#include "platform/runtime/runtime.h"
#include "tests/unit/controller/controller_fixture.h"
#include "views/runner_view.h"
#include "views/runner_window.h"

namespace lp::test {
namespace {

namespace keys = lp::protocol;

const DisplayInfo kFirst{1, {{0, 0}, {1920, 1080}}, 60};
const DisplayInfo kSecond{2, {{1920, 0}, {1280, 1024}}, 60};

Ref<NSObject> num(double v) { return NSNumber::numberWithDouble(v); }
Ref<NSObject> flag(bool v) { return NSNumber::numberWithBool(v); }
Ref<NSObject> text(const char* s) { return NSString::create(s); }

Ref<NSDictionary> dict(std::initializer_list<std::pair<NSString*, Ref<NSObject>>> pairs) {
  auto d = NSMutableDictionary::create();
  for (const auto& [key, value] : pairs) d->setObject(value, key);
  return d->copy();
}

Ref<NSObject> frameRequest(int x, int y, int w, int h, bool animate = false) {
  return dict({{keys::frameX(), num(x)},
               {keys::frameY(), num(y)},
               {keys::frameW(), num(w)},
               {keys::frameH(), num(h)},
               {keys::frameAnimate(), flag(animate)}});
}

std::uint64_t setterCalls(NSWindow* window) {
  const auto state = headless::windowState(window);
  return state ? state->setterCalls : 0;
}

CGWindowLevel level(int index) { return lp::controller::windowLevelTable().levels[index]; }

// Replaces an instance method of a class for the test's length.
class MethodSwap {
 public:
  MethodSwap(Class cls, const char* selector, IMP imp) {
    const SEL sel = sel_registerName(selector);
    method_ = class_getInstanceMethod(cls, sel);
    if (method_) {
      old_ = method_setImplementation(method_, imp);
    } else {
      class_addMethod(cls, sel, imp, "v@:@");
      method_ = class_getInstanceMethod(cls, sel);
    }
  }
  ~MethodSwap() {
    if (old_) method_setImplementation(method_, old_);
  }
  MethodSwap(const MethodSwap&) = delete;
  MethodSwap& operator=(const MethodSwap&) = delete;

 private:
  Method method_ = nullptr;
  IMP old_ = nullptr;
};

// What the replaced messages saw.
struct Sent {
  int terminations = 0;
  Ref<NSObject> preferenceAtTermination;
  std::vector<NSObject*> parametersSenders;
};
Sent& sent() {
  static Sent s;
  return s;
}

void recordTerminate(id, SEL, NSObject*) {
  ++sent().terminations;
  sent().preferenceAtTermination = NSUserDefaults::standardUserDefaults()->objectForKey("highScore");
}
void recordParameters(id, SEL, NSObject* sender) { sent().parametersSenders.push_back(sender); }

class WindowControlTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    sent() = Sent{};
  }
  void TearDown() override {
    if (!CGCursorIsVisible()) CGDisplayShowCursor(CGMainDisplayID());
    lp::controller::resetTerminationForTesting();
    ControllerTest::TearDown();
  }

  // The player on a conforming composition, link stopped, and the requests
  // its periodic frames queued already run.
  RunnerController* start(std::initializer_list<std::pair<const char*, Ref<NSObject>>> options = {}) {
    Ref<NSMutableDictionary> stub = clearComposition(true);
    for (const auto& [key, value] : options) setOption(stub, key, value);
    RunnerController* c = play(stub);
    stopLink();
    for (int i = 0; i < 4; ++i) NSRunLoop::mainRunLoop()->runOnce(0);
    return c;
  }

  // The two outputs, stored as the frame loop stores them, then one call.
  void apply(NSDictionary* window, NSDictionary* application = nullptr) {
    RunnerController* c = controller;
    c->outputSwap.store(window, application);
    c->applyUpdates();
  }

  NSWindow* window() const { return controller->appWindow; }
  void checkTitlesAndUnsuitableValues(bool borderless);
};

// --- Level -----------------------------------------------------------------------

struct LevelCase {
  Ref<NSObject> value;
  int expected;  // index into the level table
};

TEST_F(WindowControlTest, TheLevelIsSetOnceForWindowAndPanelAndOddValuesSelectSensibly) {
  start({{"net.morvane.lw.parameters", num(1)}});
  NSWindow* panel = controller->parameterWindow;
  ASSERT_TRUE(panel) << "the composition's colour input gives a panel";

  apply(dict({{keys::windowLevel(), num(2)}}));
  EXPECT_EQ(window()->level(), level(2));
  EXPECT_EQ(panel->level(), level(2) + 1);
  const std::uint64_t windowCalls = setterCalls(window());
  panel->setLevel(NSNormalWindowLevel);  // the panel's level follows only the window's changes
  for (int i = 0; i < 3; ++i) apply(dict({{keys::windowLevel(), num(2)}}));
  EXPECT_EQ(setterCalls(window()), windowCalls);
  EXPECT_EQ(panel->level(), NSNormalWindowLevel);

  const LevelCase cases[] = {
      {num(9), 4},     // beyond the table: shielding
      {num(4.9), 4},   // the fraction dropped
      {text("3"), 3},  // a string reads as its number
      {num(-1), 3},    // no entry: unchanged
      {dict({}), 3},   // not a number: absent
      {nullptr, 3},    // absent: unchanged
      {num(0), 0},
  };
  for (const LevelCase& k : cases) {
    apply(k.value ? dict({{keys::windowLevel(), k.value}}) : dict({}));
    EXPECT_EQ(window()->level(), level(k.expected)) << (k.value ? k.value->descriptionString() : "absent");
  }
}

// --- Full screen ---------------------------------------------------------------

TEST_F(WindowControlTest, TheCoveringFrameIsEnteredAtOnceAndLeftAnimatedWhenAsked) {
  start();
  const NSRect windowed = window()->frame();
  apply(dict({{keys::windowFullscreen(), flag(true)}}));
  EXPECT_TRUE(NSEqualRects(window()->frame(), kFirst.frame)) << describe(window()->frame());
  EXPECT_TRUE(NSEqualRects(controller->_windowedSize, windowed));
  EXPECT_TRUE(controller->_isFullScreen);
  EXPECT_FALSE(controller->runnerView->isInFullScreenMode());
  EXPECT_EQ(window()->level(), NSNormalWindowLevel) << "the window keeps its level";

  // Staying in full screen changes nothing, whatever frame is asked for.
  apply(dict({{keys::windowFullscreen(), flag(true)}, {keys::windowFrame(), frameRequest(5, 5, 300, 200)}}));
  EXPECT_TRUE(NSEqualRects(window()->frame(), kFirst.frame));

  // The composition asks for the frame it had; later calls (the ones the
  // notifications of the way back queue among them) find it there.
  const NSRect content = window()->contentRectForFrameRect(windowed);
  apply(dict({{keys::windowFullscreen(), flag(false)},
              {keys::windowFrame(),
               frameRequest(static_cast<int>(content.origin.x), static_cast<int>(content.origin.y),
                            static_cast<int>(content.size.width), static_cast<int>(content.size.height), true)}}));
  EXPECT_FALSE(controller->_isFullScreen);
  EXPECT_EQ(controller->_motionLockout, 0u) << "the way out neither applies the frame nor starts the lockout";
  EXPECT_FALSE(NSEqualRects(window()->frame(), windowed)) << "animated: not there yet";
  // Calls queued while the animation runs may apply the request again
  // against a frame in between; only where the window ends up is checked.
  const double deadline = lp::monotonicSeconds() + 5;
  while (!NSEqualRects(window()->frame(), windowed) && lp::monotonicSeconds() < deadline) {
    NSRunLoop::mainRunLoop()->runOnce(0.02);
  }
  EXPECT_TRUE(NSEqualRects(window()->frame(), windowed)) << describe(window()->frame());
}

TEST_F(WindowControlTest, AtTheShieldingLevelTheViewTakesTheScreenAndLeavesTheFrameAlone) {
  start();
  const NSRect windowed = window()->frame();
  // The level of the same output comes first.
  apply(dict({{keys::windowLevel(), num(4)}, {keys::windowFullscreen(), flag(true)}}));
  EXPECT_TRUE(controller->runnerView->isInFullScreenMode());
  EXPECT_TRUE(controller->_isFullScreen);
  EXPECT_TRUE(NSIsEmptyRect(controller->_windowedSize)) << "the view's mode keeps no frame";
  const auto covering = headless::windowState(window());
  ASSERT_TRUE(covering);
  EXPECT_EQ(covering->fullScreenDisplay, kFirst.id);

  apply(dict({{keys::windowLevel(), num(4)}, {keys::windowFullscreen(), flag(false)}}));
  EXPECT_FALSE(controller->runnerView->isInFullScreenMode());
  EXPECT_FALSE(controller->_isFullScreen);
  EXPECT_TRUE(NSEqualRects(window()->frame(), windowed));
  EXPECT_TRUE(NSEqualRects(headless::windowState(window())->frame, windowed));
}

TEST_F(WindowControlTest, WithAnAspectRatioFullScreenAlwaysCoversTheFrame) {
  start({{"net.morvane.lw.aspectRatio", num(16.0 / 9.0)}});
  apply(dict({{keys::windowLevel(), num(4)}, {keys::windowFullscreen(), flag(true)}}));
  EXPECT_FALSE(controller->runnerView->isInFullScreenMode());
  EXPECT_TRUE(NSEqualRects(window()->frame(), kFirst.frame)) << describe(window()->frame());
}

TEST_F(WindowControlTest, ANilWindowOutputLeavesFullScreen) {
  start();
  const NSRect windowed = window()->frame();
  apply(dict({{keys::windowFullscreen(), flag(true)}}));
  apply(nullptr);
  EXPECT_FALSE(controller->_isFullScreen);
  EXPECT_TRUE(NSEqualRects(window()->frame(), windowed));
}

// --- Frame requests ----------------------------------------------------------------

TEST_F(WindowControlTest, AChangingFrameIsAppliedOnceInEveryEightCallsAndAnEqualOneNever) {
  start({{"net.morvane.lw.borderless", flag(true)}});
  std::vector<int> applied;
  for (int call = 1; call <= 17; ++call) {
    const NSRect before = window()->frame();
    apply(dict({{keys::windowFrame(), frameRequest(100 + call, 100, 640, 360)}}));
    if (!NSEqualRects(before, window()->frame())) applied.push_back(call);
  }
  EXPECT_EQ(applied, (std::vector<int>{1, 9, 17}));

  // Full-screen calls do not count the lockout down.
  EXPECT_EQ(controller->_motionLockout, 7u);
  apply(dict({{keys::windowFullscreen(), flag(true)}}));
  apply(dict({{keys::windowFullscreen(), flag(true)}}));
  EXPECT_EQ(controller->_motionLockout, 7u);
  apply(dict({{keys::windowFullscreen(), flag(false)}}));
  EXPECT_EQ(controller->_motionLockout, 7u);
  for (int i = 0; i < 7; ++i) apply(nullptr);  // a nil output counts it down too
  EXPECT_EQ(controller->_motionLockout, 0u);

  // The window's own position and size handed back move nothing.
  const NSRect now = window()->frame();
  for (int i = 0; i < 3; ++i) {
    apply(dict(
        {{keys::windowFrame(), frameRequest(static_cast<int>(now.origin.x), static_cast<int>(now.origin.y),
                                            static_cast<int>(now.size.width), static_cast<int>(now.size.height))}}));
  }
  EXPECT_EQ(controller->_motionLockout, 0u);
  EXPECT_TRUE(NSEqualRects(window()->frame(), now));
}

TEST_F(WindowControlTest, TheFrameTakesContentHeightPlusTheTitleBarAndAbsentNumbersAsZero) {
  start();
  ASSERT_TRUE(controller->_bordered);
  const float bar = lp::controller::titleBarHeight();
  EXPECT_EQ(bar, static_cast<float>(headless::kTitleBarHeight));
  apply(dict({{keys::windowFrame(),
               dict({{keys::frameY(), num(50)}, {keys::frameW(), num(400)}, {keys::frameH(), num(300)}})}}));
  EXPECT_TRUE(NSEqualRects(window()->frame(), NSMakeRect(0, 50, 400, 300 + bar))) << describe(window()->frame());
  EXPECT_TRUE(NSEqualRects(window()->contentRectForFrameRect(window()->frame()), NSMakeRect(0, 50, 400, 300)));
}

TEST_F(WindowControlTest, BorderlessFramesAreTheContentAndAWindowOverAScreenAtStartUpMoves) {
  headless::setScreens({kFirst, kSecond});
  start({{"net.morvane.lw.borderless", flag(true)}, {"net.morvane.lw.screen", num(2)}});
  ASSERT_TRUE(NSEqualRects(window()->frame(), kSecond.frame)) << "start-up covers the second screen";
  EXPECT_FALSE(controller->_isFullScreen);
  apply(dict({{keys::windowFullscreen(), flag(false)}, {keys::windowFrame(), frameRequest(2000, 100, 640, 360)}}));
  EXPECT_TRUE(NSEqualRects(window()->frame(), NSMakeRect(2000, 100, 640, 360))) << describe(window()->frame());
}

TEST_F(WindowControlTest, UnusableFramesAreRaisedToTheMinimumAndKeptReachable) {
  start({{"net.morvane.lw.borderless", flag(true)}});
  const NSSize minimum = window()->minSize();
  ASSERT_GT(minimum.width, 1);
  struct Case {
    const char* name;
    Ref<NSObject> request;
    NSRect expected;
  };
  const Case cases[] = {
      {"too small", frameRequest(10, 20, 1, -5), NSMakeRect(10, 20, minimum.width, minimum.height)},
      {"far off every screen", frameRequest(100000, -90000, 640, 360), NSMakeRect(1920 - 640, 0, 640, 360)},
      {"larger than every screen", frameRequest(0, 0, 2000000000, 2000000000), NSMakeRect(0, 0, 1920, 1080)},
  };
  for (const Case& k : cases) {
    controller->_motionLockout = 0;
    apply(dict({{keys::windowFrame(), k.request}}));
    EXPECT_TRUE(NSEqualRects(window()->frame(), k.expected)) << k.name << ": " << describe(window()->frame());
  }
  // A request the window already stands at, once made usable, starts no lockout.
  controller->_motionLockout = 0;
  apply(dict({{keys::windowFrame(), frameRequest(0, 0, 2000000000, 2000000000)}}));
  EXPECT_EQ(controller->_motionLockout, 0u);
}

// --- Appearance ------------------------------------------------------------------------

Ref<NSDictionary> typicalWindowOutput(NSColor* color) {
  return dict({{keys::windowLevel(), num(1)},
               {keys::windowFullscreen(), flag(false)},
               {keys::windowFrame(), frameRequest(100, 100, 640, 360)},
               {keys::parametersWindowVisible(), flag(false)},
               {keys::parametersWindowTitle(), text("Knobs")},
               {keys::windowTitle(), text("Steered")},
               {keys::windowHasShadow(), flag(true)},
               {keys::windowOpaque(), flag(true)},
               {keys::windowBackgroundColor(), color},
               {keys::windowIgnoresMouseEvents(), flag(true)}});
}

TEST_F(WindowControlTest, EveryKeyTakesEffectAndRepeatingThemReachesNoWindowSystem) {
  start({{"net.morvane.lw.parameters", num(1)}});
  NSWindow* panel = controller->parameterWindow;
  ASSERT_TRUE(panel);
  apply(typicalWindowOutput(NSColor::colorWithCalibratedRed(0.25, 0.5, 0.75, 1)));
  auto state = headless::windowState(window());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->title, "Steered");
  EXPECT_TRUE(state->hasShadow);
  EXPECT_TRUE(state->opaque);
  EXPECT_TRUE(state->ignoresMouseEvents);
  EXPECT_DOUBLE_EQ(state->backgroundColor.blue, 0.75);
  EXPECT_EQ(panel->title()->str(), "Knobs");

  // The next frames send the same values, in new objects, as a composition
  // does; the frame asked for is the window's own by now.
  controller->_motionLockout = 0;
  const std::uint64_t windowCalls = setterCalls(window());
  const std::uint64_t panelCalls = setterCalls(panel);
  for (int i = 0; i < 20; ++i) apply(typicalWindowOutput(NSColor::colorWithCalibratedRed(0.25, 0.5, 0.75, 1)));
  EXPECT_EQ(setterCalls(window()), windowCalls);
  EXPECT_EQ(setterCalls(panel), panelCalls);
  EXPECT_EQ(controller->_motionLockout, 0u);
}

TEST_F(WindowControlTest, MissingKeysTurnShadowOpacityAndPassThroughOffOnEveryCall) {
  start();
  apply(dict({{keys::windowHasShadow(), flag(true)},
              {keys::windowOpaque(), flag(true)},
              {keys::windowIgnoresMouseEvents(), flag(true)}}));
  for (int i = 0; i < 2; ++i) {
    apply(dict({}));
    const auto state = headless::windowState(window());
    EXPECT_FALSE(state->hasShadow);
    EXPECT_FALSE(state->opaque);
    EXPECT_FALSE(state->ignoresMouseEvents);
    window()->setHasShadow(YES);  // set by someone else: the next call turns it off again
  }
}

void WindowControlTest::checkTitlesAndUnsuitableValues(bool borderless) {
  start({{"net.morvane.lw.parameters", num(1)}, {"net.morvane.lw.borderless", flag(borderless)}});
  const std::string startTitle = window()->title()->str();
  apply(dict({{keys::windowTitle(), text("Steered")}, {keys::parametersWindowTitle(), text("Knobs")}}));
  EXPECT_EQ(window()->title()->str(), borderless ? startTitle : "Steered");
  EXPECT_EQ(controller->parameterWindow->title()->str(), "Knobs");

  NSColor* color = window()->backgroundColor();
  apply(dict({{keys::windowTitle(), dict({})},
              {keys::parametersWindowTitle(), num(3)},
              {keys::windowBackgroundColor(), num(1)},
              {keys::windowFrame(), text("0 0 100 100")}}));
  EXPECT_EQ(window()->title()->str(), borderless ? startTitle : "Steered");
  EXPECT_EQ(controller->parameterWindow->title()->str(), "Knobs");
  EXPECT_EQ(window()->backgroundColor(), color);
  EXPECT_EQ(controller->_motionLockout, 0u);
}

TEST_F(WindowControlTest, ABorderedWindowTakesTitlesAndUnsuitableValuesAreAbsent) {
  checkTitlesAndUnsuitableValues(false);
}
TEST_F(WindowControlTest, ABorderlessWindowKeepsItsTitleAndThePanelTakesOne) { checkTitlesAndUnsuitableValues(true); }

// --- Panel -------------------------------------------------------------------------------

TEST_F(WindowControlTest, APanelThatIsNotVisibleIsAskedForAndNeverHidden) {
  MethodSwap parameters(RunnerController::classObject(), "parameters:", lp::rt::impOf<&recordParameters>());
  start({{"net.morvane.lw.parameters", num(1)}});
  NSWindow* panel = controller->parameterWindow;
  ASSERT_TRUE(panel && !panel->isVisible());

  apply(dict({{keys::parametersWindowVisible(), flag(false)}}));
  EXPECT_TRUE(sent().parametersSenders.empty());
  apply(dict({{keys::parametersWindowVisible(), flag(true)}}));
  ASSERT_EQ(sent().parametersSenders.size(), 1u);
  EXPECT_EQ(sent().parametersSenders[0], controller.get()) << "the controller is the sender";

  panel->orderFront(nullptr);
  apply(dict({{keys::parametersWindowVisible(), flag(true)}}));
  apply(dict({{keys::parametersWindowVisible(), flag(false)}}));
  EXPECT_EQ(sent().parametersSenders.size(), 1u);
  EXPECT_TRUE(panel->isVisible()) << "false never hides the panel";

  panel->orderOut(nullptr);
  apply(dict({{keys::parametersWindowVisible(), flag(true)}}));
  EXPECT_EQ(sent().parametersSenders.size(), 2u) << "a closed panel is asked for again";
}

TEST_F(WindowControlTest, TheCompositionReopensThePanelOnceItsDelayedCloseHasTakenEffect) {
  start({{"net.morvane.lw.parameters", num(1)}});
  NSWindow* panel = controller->parameterWindow;
  ASSERT_TRUE(panel);
  const Ref<NSDictionary> wanted = dict({{keys::parametersWindowVisible(), flag(true)}});
  apply(wanted);
  ASSERT_TRUE(panel->isVisible());

  // The user closes it: it fades out on screen and closes a moment later.
  ASSERT_TRUE(headless::userClosesWindow(panel));
  apply(wanted);
  EXPECT_TRUE(panel->isVisible());
  const double deadline = lp::monotonicSeconds() + 5;
  while (panel->isVisible() && lp::monotonicSeconds() < deadline) NSRunLoop::mainRunLoop()->runOnce(0.05);
  ASSERT_FALSE(panel->isVisible()) << "the delayed close never came";
  EXPECT_EQ(controller->_winDictInput->objectForKey(keys::parametersVisible()), kCFBooleanFalse);

  apply(wanted);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(controller->_winDictInput->objectForKey(keys::parametersVisible()), kCFBooleanTrue);
}

TEST_F(WindowControlTest, WithoutAPanelTheCompositionMayStillAskForIt) {
  MethodSwap parameters(RunnerController::classObject(), "parameters:", lp::rt::impOf<&recordParameters>());
  start();
  ASSERT_FALSE(controller->parameterWindow);
  apply(dict({{keys::parametersWindowVisible(), flag(true)}, {keys::parametersWindowTitle(), text("Knobs")}}));
  EXPECT_EQ(sent().parametersSenders.size(), 1u);
}

// --- Cursor ------------------------------------------------------------------------------

TEST_F(WindowControlTest, TheCursorFollowsHideMouseWithoutHidingTwice) {
  start();
  struct Case {
    Ref<NSObject> hide;  // nil: absent
    bool visibleAfter;
    bool call;  // whether the display services hear of it
  };
  const Case cases[] = {
      {flag(true), false, true},  {flag(true), false, false}, {nullptr, true, true},
      {flag(false), true, false}, {flag(true), false, true},  {flag(false), true, true},
  };
  for (const Case& k : cases) {
    const std::size_t before = headless::recordedCursorCalls().size();
    apply(nullptr, k.hide ? dict({{keys::hideMouse(), k.hide}}) : dict({}));
    EXPECT_EQ(CGCursorIsVisible(), k.visibleAfter);
    const std::vector<headless::RecordedCursorCall> calls = headless::recordedCursorCalls();
    ASSERT_EQ(calls.size(), before + (k.call ? 1 : 0));
    if (k.call) {
      EXPECT_EQ(calls.back().visible, k.visibleAfter);
      EXPECT_EQ(calls.back().display, CGMainDisplayID());
    }
  }
  CGDisplayHideCursor(CGMainDisplayID());
  apply(nullptr, nullptr);
  EXPECT_TRUE(CGCursorIsVisible()) << "a nil application output shows the cursor";
}

// --- Preferences ------------------------------------------------------------------------

Ref<NSDictionary> preferences(std::initializer_list<std::pair<NSString*, Ref<NSObject>>> entries) {
  auto p = NSMutableDictionary::create();
  for (const auto& [key, value] : entries) p->setObject(value, key);
  return dict({{keys::applicationPreferences(), p->copy()}});
}

TEST_F(WindowControlTest, OnlyChangedPreferencesAreWrittenAndTheSnapshotRefreshedOnce) {
  NSUserDefaults::standardUserDefaults()->setObject(num(3), "level");
  start();
  NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
  const NSDictionary* startSnapshot = controller->_prefs;
  NSObject* published = controller->_appDictInput->objectForKey(keys::applicationPreferences());

  apply(nullptr, preferences({{LP_STR("level"), num(3)}}));
  EXPECT_EQ(controller->_prefs.get(), startSnapshot) << "equal values write nothing";

  apply(nullptr,
        preferences({{LP_STR("level"), num(3)}, {LP_STR("highScore"), num(120)}, {LP_STR("name"), text("Ada")}}));
  EXPECT_EQ(lp::intValue(defaults->objectForKey("highScore")), 120);
  EXPECT_EQ(lp::intValue(controller->_prefs->objectForKey(LP_STR("highScore"))), 120);
  EXPECT_TRUE(controller->_prefs->objectForKey(LP_STR("name")));
  EXPECT_NE(controller->_prefs.get(), startSnapshot);
  EXPECT_EQ(controller->_appDictInput->objectForKey(keys::applicationPreferences()), published)
      << "the composition keeps the start-up snapshot";

  // A key that drops out stays in the defaults; an unchanged snapshot stays the same object.
  const NSDictionary* refreshed = controller->_prefs;
  apply(nullptr, preferences({{LP_STR("level"), num(3)}}));
  EXPECT_EQ(lp::intValue(defaults->objectForKey("highScore")), 120);
  EXPECT_EQ(controller->_prefs.get(), refreshed);

  // What no property list holds is refused, and logged, once rather than on
  // every frame, and changes nothing else.
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    apply(nullptr, preferences({{LP_STR("tint"), NSColor::whiteColor()}, {LP_STR("level"), num(3)}}));
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  const std::string refusal = "not storing the value for \"tint\"";
  const std::size_t first = log.find(refusal);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(refusal, first + 1), std::string::npos) << log;
  EXPECT_FALSE(defaults->objectForKey("tint"));
  EXPECT_EQ(controller->_prefs.get(), refreshed);
  apply(nullptr, dict({{keys::applicationPreferences(), text("not a dictionary")}}));
  EXPECT_EQ(controller->_prefs.get(), refreshed);
}

TEST_F(WindowControlTest, PreferencesAreWrittenBeforeTheApplicationIsToldToTerminate) {
  MethodSwap terminate(NSApplication::classObject(), "terminate:", lp::rt::impOf<&recordTerminate>());
  start();
  auto output = NSMutableDictionary::dictionaryWithDictionary(preferences({{LP_STR("highScore"), num(7)}}));
  output->setObject(flag(true), keys::applicationShouldTerminate());
  apply(nullptr, output);
  EXPECT_EQ(sent().terminations, 1);
  EXPECT_EQ(lp::intValue(sent().preferenceAtTermination), 7);

  output->setObject(flag(false), keys::applicationShouldTerminate());
  apply(nullptr, output);
  EXPECT_EQ(sent().terminations, 1);

  // Once the termination is under way a request does nothing.
  output->setObject(flag(true), keys::applicationShouldTerminate());
  lp::controller::noteTerminationUnderway();
  apply(nullptr, output);
  EXPECT_EQ(sent().terminations, 1);
}

// --- The mended termination -----------------------------------------------------------

// The composition writes into its preferences which application keys its
// frame saw; its last frame is the "applicationWillTerminate" one, whose
// own applyUpdates never runs.
Ref<NSMutableDictionary> lastWordsComposition() {
  return scriptComposition(
      "function main(inputs, context)\n"
      "  local app = inputs._protocolInput_NSApplication or {}\n"
      "  local word = app.applicationWillTerminate and 'terminating' or 'running'\n"
      "  return { _protocolOutput_NSApplication = { applicationPreferences = { lastWord = word } } }\n"
      "end\n",
      {{"_protocolInput_NSApplication", "structure"}, {"_protocolInput_NSWindow", "structure"}},
      {{"_protocolOutput_NSApplication", "structure"}}, true);
}

std::string storedLastWord(const std::string& folder) {
  const Ref<NSData> data = NSData::dataWithContentsOfFile(folder + "/net.morvane.test.player.plist");
  if (!data) return "(no defaults file)";
  const Ref<NSObject> plist =
      NSPropertyListSerialization::propertyListFromData(data, NSPropertyListImmutable, nullptr, nullptr);
  const auto* d = lp::as<NSDictionary>(plist.get());
  const auto* word = d ? lp::as<NSString>(d->objectForKey("lastWord")) : nullptr;
  return word ? word->str() : "(absent)";
}

TEST_F(WindowControlTest, TheLastFramesPreferencesReachTheDefaultsFileWhenTheApplicationEnds) {
  // The death test's process runs this test again from the start: the
  // defaults folder must be the one this process reads afterwards.
  if (!std::getenv("LP_WINDOW_CONTROL_DEFAULTS")) {
    ::setenv("LP_WINDOW_CONTROL_DEFAULTS", (root / "config").c_str(), 1);
  }
  const std::string folder = std::getenv("LP_WINDOW_CONTROL_DEFAULTS");
  ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  NSUserDefaults::resetStandardUserDefaults();

  EXPECT_EXIT(
      {
        play(lastWordsComposition());
        stopLink();
        renderFrame(stamp(1000));
        controller->applyUpdates();
        NSUserDefaults::standardUserDefaults()->synchronize();
        // The frames before the last one have had their preferences written.
        if (storedLastWord(folder) != "running") std::_Exit(3);
        NSApp->terminate(nullptr);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(storedLastWord(folder), "terminating");
  ::unsetenv("LP_WINDOW_CONTROL_DEFAULTS");
}

}  // namespace
}  // namespace lp::test

// Application and window notifications, dropped files, screen changes and
// termination, on the headless desktop with a recording composition: a
// patch that keeps, for every frame, the render time, the two input
// dictionaries it was given, the thread and whether the link was running.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "controller/termination_signals.h"
#include "package/protocol_keys.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/app/ns_dragging.h"
#include "platform/backends/headless/headless_control.h"
#include "platform/backends/headless/headless_display_clock.h"
#include "platform/backends/headless/headless_display_services.h"
#include "platform/composer/patch_registry.h"
#include "platform/composer/qc_patch.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_run_loop.h"
#include "platform/foundation/ns_thread.h"
#include "platform/foundation/ns_timer.h"
#include "platform/foundation/ns_user_defaults.h"
#include "platform/foundation/ns_value.h"
#include "platform/foundation/value_conversions.h"
#include "platform/graphics/cg_display_fade.h"
#include "platform/runtime/runtime.h"
#include "tests/unit/controller/controller_fixture.h"
#include "views/runner_window.h"

namespace {

namespace headless = lp::headless;
namespace protocol = lp::protocol;

// --- The recording composition ------------------------------------------

struct FrameRecord {
  double time = 0;
  bool onMainThread = false;
  bool linkRunning = false;
  Ref<NSDictionary> app, win;

  bool has(const char* key) const { return (app && app->objectForKey(key)) || (win && win->objectForKey(key)); }
  // The one-shot keys of this frame, application keys first.
  std::string events() const;
};

std::mutex gRecordsLock;
std::vector<FrameRecord> gRecords;
CVDisplayLinkRef gLink = nullptr;  // the link whose state each frame notes

constexpr const char* kOneShotKeys[] = {
    "applicationDroppedFiles",
    "applicationWillHide",
    "applicationDidHide",
    "applicationWillUnhide",
    "applicationDidUnhide",
    "applicationWillBecomeActive",
    "applicationDidBecomeActive",
    "applicationWillResignActive",
    "applicationDidResignActive",
    "applicationWillTerminate",
    "windowWillMove",
    "windowDidMove",
    "windowWillResize",
    "windowDidResize",
    "windowDidBecomeKey",
    "windowDidBecomeMain",
    "windowDidResignKey",
    "windowDidResignMain",
    "windowWillMiniaturize",
    "windowDidMiniaturize",
    "windowDidExpose",
    "windowDidChangeScreen",
    "windowWillClose",
};

std::string FrameRecord::events() const {
  std::string out;
  for (const char* key : kOneShotKeys) {
    if (has(key)) out += (out.empty() ? "" : " ") + std::string(key);
  }
  return out;
}

class RecorderPatch final : public QCPatch {
 public:
  RecorderPatch() {
    app_ = addInputPort("app", lp::composer::PortType::Structure, nullptr);
    win_ = addInputPort("win", lp::composer::PortType::Structure, nullptr);
    addInputPort("level", lp::composer::PortType::Number, nullptr);
  }

 protected:
  bool execute(lp::composer::FrameState& frame, std::string&) override {
    FrameRecord r;
    r.time = frame.time;
    r.onMainThread = NSThread::isMainThread();
    r.linkRunning = gLink && CVDisplayLinkIsRunning(gLink);
    r.app = lp::as<NSDictionary>(app_->value());
    r.win = lp::as<NSDictionary>(win_->value());
    std::lock_guard lock(gRecordsLock);
    gRecords.push_back(std::move(r));
    return true;
  }

 private:
  QCPort* app_;
  QCPort* win_;
};

std::vector<FrameRecord> takeRecords() {
  std::lock_guard lock(gRecordsLock);
  return std::exchange(gRecords, {});
}

Ref<NSString> str(const char* s) { return NSString::create(s); }

Ref<NSDictionary> dict(std::initializer_list<std::pair<const char*, Ref<NSObject>>> pairs) {
  auto d = NSMutableDictionary::create();
  for (const auto& [key, value] : pairs) d->setObject(value, key);
  return d->copy();
}

// One recorder; the protocol ports lead into it, and "level" is an input
// the parameter panel can show.
Ref<NSMutableDictionary> recorderComposition(bool conforming = true) {
  static const bool registered = lp::composer::registerPatchClass(
      "Recorder",
      [](const NSDictionary*, lp::composer::CompositionBuilder&) -> Ref<QCPatch> { return makeRef<RecorderPatch>(); });
  EXPECT_TRUE(registered);
  auto inputs = NSArray::arrayWithVector({dict({{"key", protocol::applicationInputPort()}, {"port", str("rec.app")}}),
                                          dict({{"key", protocol::windowInputPort()}, {"port", str("rec.win")}}),
                                          dict({{"key", str("level")}, {"port", str("rec.level")}})});
  auto root =
      dict({{"nodes", NSArray::arrayWithVector({dict({{"class", str("Recorder")}, {"identifier", str("rec")}})})},
            {"inputs", inputs}});
  auto top = NSMutableDictionary::create();
  top->setObject(conforming ? NSArray::arrayWithObjects({protocol::identifier()}) : NSArray::array(), "protocols");
  top->setObject(root, "rootPatch");
  return top;
}

// --- The fixture ----------------------------------------------------------

class NotificationsTest : public lp::test::ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    lp::controller::resetTerminationForTesting();
    takeRecords();
    // A terminate: that no test asked for ends the test program: let it
    // fail. Death tests that expect one set the status back to 0.
    lp::setTerminationStatus(kUnexpectedTermination);
  }
  void TearDown() override {
    stopLink();
    // The frames' queued applyUpdates requests hold the controller: once
    // they have run it goes, and with it its window, link and observers.
    NSRunLoop::mainRunLoop()->runOnce(0);
    gLink = nullptr;
    takeRecords();
    lp::controller::resetTerminationForTesting();
    lp::setTerminationStatus(0);
    ControllerTest::TearDown();
  }
  static constexpr int kUnexpectedTermination = 86;

  // Plays the recorder, lets the window take the focus (the activation's
  // frames are dropped) and leaves the link running.
  RunnerController* playRecorder(std::initializer_list<std::pair<const char*, Ref<NSObject>>> options = {},
                                 bool conforming = true) {
    auto stub = recorderComposition(conforming);
    for (const auto& [key, value] : options) lp::test::setOption(stub, key, value);
    RunnerController* c = play(stub);
    if (!c || !c->displayLink) {
      ADD_FAILURE() << "the player did not start";
      return c;
    }
    gLink = c->displayLink;
    headless::deliverPendingEvents();
    headless::settleLinks();
    takeRecords();
    return c;
  }

  // Sends a delegate message as the platform does: by selector, with a
  // notification whose object is the window (or the application).
  void send(const char* selector, NSObject* object) {
    auto n = NSNotification::notificationWithName(str("test"), object);
    lp::rt::msgSend<void>(controller.get(), sel_registerName(selector), static_cast<NSNotification*>(n.get()));
  }

  NSWindow* mainWindow() { return controller->appWindow.get(); }
  bool linkRunning() { return CVDisplayLinkIsRunning(controller->displayLink); }
  double period() {
    return static_cast<double>(CVDisplayLinkGetNominalOutputVideoRefreshPeriod(controller->displayLink)) /
           kLPVideoTimeScale;
  }
  // One periodic frame.
  FrameRecord stepOne() {
    headless::stepRefreshes(1);
    std::vector<FrameRecord> r = takeRecords();
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? FrameRecord{} : r.back();
  }
};

std::string eventsOf(const std::vector<FrameRecord>& records) {
  std::string out;
  for (const FrameRecord& r : records) out += (out.empty() ? "" : " | ") + r.events();
  return out;
}

float numberIn(const NSDictionary* d, const char* key) { return d ? lp::floatValue(d->objectForKey(key)) : NAN; }

// --- One-shot keys and the link -------------------------------------------

TEST_F(NotificationsTest, EachEventShowsItsKeyOnOneFrameAndTheLoopRunsOn) {
  struct Case {
    const char* selector;
    bool window;  // a window key, sent by the main window
    const char* key;
  };
  const Case cases[] = {
      {"applicationWillHide:", false, "applicationWillHide"},
      {"applicationDidHide:", false, "applicationDidHide"},
      {"applicationWillUnhide:", false, "applicationWillUnhide"},
      {"applicationDidUnhide:", false, "applicationDidUnhide"},
      {"applicationWillBecomeActive:", false, "applicationWillBecomeActive"},
      {"applicationDidBecomeActive:", false, "applicationDidBecomeActive"},
      {"applicationWillResignActive:", false, "applicationWillResignActive"},
      {"applicationDidResignActive:", false, "applicationDidResignActive"},
      {"windowWillMove:", true, "windowWillMove"},
      {"windowDidMove:", true, "windowDidMove"},
      {"windowDidResize:", true, "windowDidResize"},
      {"windowDidBecomeKey:", true, "windowDidBecomeKey"},
      {"windowDidBecomeMain:", true, "windowDidBecomeMain"},
      {"windowDidResignKey:", true, "windowDidResignKey"},
      {"windowDidResignMain:", true, "windowDidResignMain"},
      {"windowWillMiniaturize:", true, "windowWillMiniaturize"},
      {"windowDidMiniaturize:", true, "windowDidMiniaturize"},
      {"windowDidExpose:", true, "windowDidExpose"},
      {"windowDidChangeScreen:", true, "windowDidChangeScreen"},
  };
  playRecorder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    send(c.selector, c.window ? static_cast<NSObject*>(mainWindow()) : NSApp);
    std::vector<FrameRecord> frames = takeRecords();
    ASSERT_EQ(frames.size(), 1u);
    const FrameRecord& f = frames[0];
    EXPECT_EQ(f.events(), c.key);
    NSDictionary* home = c.window ? f.win.get() : f.app.get();
    ASSERT_TRUE(home);
    EXPECT_EQ(home->objectForKey(c.key), kCFBooleanTrue);
    EXPECT_TRUE(f.onMainThread);
    EXPECT_FALSE(f.linkRunning);  // stopped around the notification frame
    EXPECT_TRUE(linkRunning());   // and running again after it
    EXPECT_EQ(stepOne().events(), "");
    EXPECT_FALSE(controller->_appDictInput->objectForKey(c.key));
    EXPECT_FALSE(controller->_winDictInput->objectForKey(c.key));
  }
}

TEST_F(NotificationsTest, ANonConformingCompositionStillRendersOneFramePerEvent) {
  playRecorder({}, /*conforming=*/false);
  send("windowDidExpose:", mainWindow());
  send("applicationDidBecomeActive:", NSApp);
  std::vector<FrameRecord> frames = takeRecords();
  ASSERT_EQ(frames.size(), 2u);
  for (const FrameRecord& f : frames) {
    EXPECT_TRUE(f.onMainThread);
    EXPECT_FALSE(f.app);  // the ports are never set
    EXPECT_FALSE(f.win);
  }
}

TEST_F(NotificationsTest, ParameterPanelEventsAreIgnoredAndItsCloseDoesNotTerminate) {
  playRecorder({{"net.morvane.lw.parameters", NSNumber::numberWithInt(1)}});
  ASSERT_TRUE(controller->parameterWindow) << "the recorder's \"level\" input should give a panel";
  NSWindow* panel = controller->parameterWindow.get();
  for (bool running : {true, false}) {
    if (!running) stopLink();
    for (const char* selector :
         {"windowWillMove:", "windowDidMove:", "windowDidResize:", "windowDidBecomeKey:", "windowDidBecomeMain:",
          "windowDidResignKey:", "windowDidResignMain:", "windowWillMiniaturize:", "windowDidMiniaturize:",
          "windowDidExpose:", "windowDidChangeScreen:", "windowWillClose:"}) {
      SCOPED_TRACE(selector);
      send(selector, panel);  // a terminate: here would end the test program
      EXPECT_TRUE(takeRecords().empty());
      EXPECT_EQ(linkRunning(), running);
    }
    const NSSize answer = lp::rt::msgSend<NSSize>(controller.get(), LP_SEL("windowWillResize:toSize:"),
                                                  static_cast<NSObject*>(panel), NSSize{321, 123});
    EXPECT_EQ(answer.width, 321);
    EXPECT_EQ(answer.height, 123);
    EXPECT_TRUE(takeRecords().empty());
    EXPECT_EQ(linkRunning(), running);
  }
  // The main window's own events are still heard.
  send("windowDidResignKey:", mainWindow());
  EXPECT_EQ(eventsOf(takeRecords()), "windowDidResignKey");
  EXPECT_FALSE(controller->_winDictInput->objectForKey("windowDidMove"));
}

// --- Position, size and the resize answer ----------------------------------

TEST_F(NotificationsTest, AMoveUpdatesTheFourKeysFromItsFrameOn) {
  playRecorder();
  const NSSize content = mainWindow()->contentView()->frame().size;
  ASSERT_TRUE(headless::userMovesWindow(mainWindow(), NSPoint{301.5, 202.25}));
  std::vector<FrameRecord> frames = takeRecords();
  ASSERT_EQ(eventsOf(frames), "windowWillMove | windowDidMove");
  // Announced before it is applied, so the first frame still has the old place.
  EXPECT_NE(numberIn(frames[0].win, "windowXPosition"), 301.5f);
  frames.push_back(stepOne());
  for (std::size_t i = 1; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(numberIn(frames[i].win, "windowXPosition"), 301.5f);
    EXPECT_EQ(numberIn(frames[i].win, "windowYPosition"), 202.25f);
    EXPECT_EQ(numberIn(frames[i].win, "windowWidth"), static_cast<float>(content.width));
    EXPECT_EQ(numberIn(frames[i].win, "windowHeight"), static_cast<float>(content.height));
  }
  EXPECT_FALSE(frames[2].has("windowDidMove"));
}

TEST_F(NotificationsTest, AResizeIsAnsweredUnchangedAndGivesTheContentSize) {
  playRecorder({{"net.morvane.lw.resizable", NSNumber::numberWithBool(YES)}});
  const NSSize answer = lp::rt::msgSend<NSSize>(controller.get(), LP_SEL("windowWillResize:toSize:"),
                                                static_cast<NSObject*>(mainWindow()), NSSize{800, 600});
  EXPECT_EQ(answer.width, 800);
  EXPECT_EQ(answer.height, 600);
  EXPECT_EQ(eventsOf(takeRecords()), "windowWillResize");
  EXPECT_TRUE(linkRunning());

  // By the user: the window frame includes the title bar, the size keys do not.
  const NSRect before = mainWindow()->frame();
  ASSERT_TRUE(headless::userResizesWindow(mainWindow(), NSSize{640, 480 + headless::kTitleBarHeight}));
  std::vector<FrameRecord> frames = takeRecords();
  // The top-left corner stays, so the origin moves too.
  ASSERT_EQ(eventsOf(frames), "windowWillResize | windowDidMove | windowDidResize");
  const FrameRecord& resized = frames[2];
  const NSRect after = mainWindow()->frame();
  EXPECT_NE(after.origin.y, before.origin.y);  // the top-left corner stays
  EXPECT_EQ(numberIn(resized.win, "windowWidth"), 640.0f);
  EXPECT_EQ(numberIn(resized.win, "windowHeight"), 480.0f);
  EXPECT_EQ(numberIn(resized.win, "windowXPosition"), static_cast<float>(after.origin.x));
  EXPECT_EQ(numberIn(resized.win, "windowYPosition"), static_cast<float>(after.origin.y));
  EXPECT_TRUE(linkRunning());
}

// --- Drops and screens --------------------------------------------------------

TEST_F(NotificationsTest, DroppedFilesReachOneFrameInTheirOrder) {
  playRecorder();
  const NSRect frame = mainWindow()->frame();
  const NSPoint middle = {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 3};
  auto paths = [](const FrameRecord& f) {
    std::vector<std::string> out;
    const auto* files = f.app ? lp::as<NSArray>(f.app->objectForKey("applicationDroppedFiles")) : nullptr;
    for (NSUInteger i = 0; files && i < files->count(); ++i) {
      out.push_back(lp::as<NSString>(files->objectAtIndex(i))->str());
    }
    return out;
  };

  // A source that offers copy alone is refused: nothing reaches the composition.
  ASSERT_TRUE(headless::dropFiles(mainWindow(), middle, {"/srv/a.png"}, NSDragOperationCopy));
  EXPECT_TRUE(takeRecords().empty());

  ASSERT_TRUE(headless::dropFiles(mainWindow(), middle, {"/srv/a.png", "/srv/b b.mov"}, NSDragOperationGeneric));
  std::vector<FrameRecord> frames = takeRecords();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(paths(frames[0]), (std::vector<std::string>{"/srv/a.png", "/srv/b b.mov"}));
  EXPECT_TRUE(linkRunning());
  EXPECT_EQ(stepOne().events(), "");

  ASSERT_TRUE(headless::dropFiles(mainWindow(), middle, {"/3", "/1", "/2"},
                                  NSDragOperationCopy | NSDragOperationLink | NSDragOperationGeneric));
  frames = takeRecords();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(paths(frames[0]), (std::vector<std::string>{"/3", "/1", "/2"}));
}

TEST_F(NotificationsTest, ANewScreenIsListedAndTheListStays) {
  playRecorder();
  std::vector<lp::DisplayInfo> displays = headless::defaultDisplays();
  lp::DisplayInfo second = displays[0];
  second.id = 2;
  second.frame = CGRectMake(1920, 0, 1280, 1024);
  displays.push_back(second);
  headless::setScreens(displays);
  headless::deliverPendingEvents();

  std::vector<FrameRecord> frames = takeRecords();
  ASSERT_EQ(frames.size(), 1u);
  frames.push_back(stepOne());
  frames.push_back(stepOne());
  for (const FrameRecord& f : frames) {
    const auto* list = f.app ? lp::as<NSArray>(f.app->objectForKey("applicationScreenConfiguration")) : nullptr;
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 2u);
    EXPECT_TRUE(NSEqualRects(lp::as<NSValue>(list->objectAtIndex(1))->rectValue(), NSMakeRect(1920, 0, 1280, 1024)));
  }
  EXPECT_TRUE(linkRunning());
}

// --- Pausing and resuming the clock ------------------------------------------------

// With the option set, deactivation stops the loop; the frames of the later
// deactivation events render at the paused time; reactivation takes the
// paused interval out of the clock.
TEST_F(NotificationsTest, DeactivationPausesAndReactivationResumesWithoutAGap) {
  playRecorder({{"net.morvane.lw.pauseWhenUnfocused", NSNumber::numberWithBool(YES)}});
  headless::stepRefreshes(10);
  const double before = takeRecords().back().time;

  ASSERT_TRUE(headless::deactivateApplication());
  std::vector<FrameRecord> frames = takeRecords();
  ASSERT_EQ(eventsOf(frames),
            "applicationWillResignActive | windowDidResignKey | windowDidResignMain | applicationDidResignActive");
  for (const FrameRecord& f : frames) EXPECT_EQ(f.time, frames[0].time);
  EXPECT_NEAR(frames[0].time, before, 1.5 * period());
  EXPECT_FALSE(linkRunning());
  headless::stepRefreshes(120);  // two seconds away
  EXPECT_TRUE(takeRecords().empty());

  ASSERT_TRUE(headless::focusWindow(mainWindow()));
  frames = takeRecords();
  ASSERT_EQ(eventsOf(frames),
            "applicationWillBecomeActive | windowDidBecomeKey | windowDidBecomeMain | applicationDidBecomeActive");
  EXPECT_NEAR(frames[0].time, before, 1.5 * period());
  EXPECT_TRUE(linkRunning());
  EXPECT_NEAR(stepOne().time, before + period(), 2.5 * period());
}

TEST_F(NotificationsTest, WithoutTheOptionTheLoopRunsThroughADeactivation) {
  playRecorder();
  headless::stepRefreshes(10);
  const double before = takeRecords().back().time;
  ASSERT_TRUE(headless::deactivateApplication());
  EXPECT_EQ(takeRecords().size(), 4u);
  EXPECT_TRUE(linkRunning());
  headless::stepRefreshes(60);
  EXPECT_EQ(takeRecords().size(), 60u);
  ASSERT_TRUE(headless::focusWindow(mainWindow()));
  takeRecords();
  // No shift: the clock counts the whole second.
  EXPECT_NEAR(stepOne().time, before + 61 * period(), 1.5 * period());
}

// Any event that starts a paused loop again continues the clock from the
// pause: the window system may report a raised window's exposure (or a
// screen change) before the activation, which then finds the loop running.
class PauseEndingTest : public NotificationsTest {
 protected:
  void endPauseWith(const std::string& first);
};

void PauseEndingTest::endPauseWith(const std::string& first) {
  playRecorder({{"net.morvane.lw.pauseWhenUnfocused", NSNumber::numberWithBool(YES)}});
  headless::stepRefreshes(10);
  const double before = takeRecords().back().time;
  ASSERT_TRUE(headless::deactivateApplication());
  takeRecords();
  headless::stepRefreshes(120);
  ASSERT_TRUE(takeRecords().empty());
  if (first == "windowDidExpose") {
    ASSERT_TRUE(headless::exposeWindow(mainWindow()));
  } else if (first == "windowDidBecomeKey") {
    send("windowDidBecomeKey:", mainWindow());
  } else {
    std::vector<lp::DisplayInfo> displays = headless::defaultDisplays();
    displays[0].frame = CGRectMake(0, 0, 2560, 1440);
    headless::setScreens(displays);
  }
  headless::deliverPendingEvents();
  std::vector<FrameRecord> frames = takeRecords();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].has(first.c_str()));
  EXPECT_NEAR(frames[0].time, before, 1.5 * period());
  EXPECT_TRUE(linkRunning());
  EXPECT_NEAR(stepOne().time, before + period(), 2.5 * period());
  // The activation that follows finds the loop running and shifts nothing.
  ASSERT_TRUE(headless::focusWindow(mainWindow()));
  frames = takeRecords();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].events(), "applicationWillBecomeActive");
  EXPECT_NEAR(frames[0].time, before + period(), 2.5 * period());
}

TEST_F(PauseEndingTest, AnExposureBeforeTheActivationContinuesTheClockFromThePause) { endPauseWith("windowDidExpose"); }
TEST_F(PauseEndingTest, BecomingKeyBeforeTheActivationContinuesTheClockFromThePause) {
  endPauseWith("windowDidBecomeKey");
}
TEST_F(PauseEndingTest, AScreenChangeWhilePausedContinuesTheClockFromThePause) {
  endPauseWith("applicationScreenConfiguration");
}

// A frame that the stopped link cannot give a time renders at the newest
// frame's time, never at 0 in the middle of a run: closing the window
// renders its frame, then the termination's with the link stopped.
TEST_F(NotificationsTest, AFrameWhileTheLinkIsStoppedKeepsTheNewestTime) {
  playRecorder({{"net.morvane.lw.closable", NSNumber::numberWithBool(YES)}});
  headless::stepRefreshes(30);
  ASSERT_GT(takeRecords().back().time, 0.4);
  EXPECT_EXIT(
      {
        lp::setTerminationStatus(0);
        std::atexit([] {
          const std::vector<FrameRecord> frames = takeRecords();
          const bool kept = frames.size() == 2 && frames[0].time > 0.4 && frames[1].time >= frames[0].time;
          std::fputs(kept ? "times kept\n" : "times lost\n", stderr);
        });
        headless::userClosesWindow(mainWindow());
      },
      ::testing::ExitedWithCode(0), "times kept\n");
}

TEST_F(NotificationsTest, ResigningKeyWhileRunningKeepsTheLoopAndRecordsThePause) {
  playRecorder({{"net.morvane.lw.pauseWhenUnfocused", NSNumber::numberWithBool(YES)}});
  headless::stepRefreshes(5);
  takeRecords();
  send("windowDidResignKey:", mainWindow());
  std::vector<FrameRecord> frames = takeRecords();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(linkRunning());
  ASSERT_TRUE(controller->pauseTime.flags & kCVTimeStampVideoTimeValid);
  const double paused = static_cast<double>(controller->pauseTime.videoTime) / controller->pauseTime.videoTimeScale;
  EXPECT_DOUBLE_EQ(frames[0].time, paused - controller->startTime);
}

TEST_F(NotificationsTest, HideAndUnhideStampTheirFrames) {
  playRecorder({{"net.morvane.lw.pauseWhenUnfocused", NSNumber::numberWithBool(YES)}});
  headless::stepRefreshes(10);
  const double before = takeRecords().back().time;

  NSApp->hide(nullptr);
  std::vector<FrameRecord> frames = takeRecords();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames.front().events(), "applicationWillHide");
  EXPECT_EQ(frames.back().events(), "applicationDidHide");
  for (const FrameRecord& f : frames) EXPECT_EQ(f.time, frames.front().time);  // all at the pause record
  EXPECT_FALSE(linkRunning());
  headless::stepRefreshes(90);
  EXPECT_TRUE(takeRecords().empty());

  NSApp->unhide(nullptr);
  frames = takeRecords();
  ASSERT_EQ(eventsOf(frames), "applicationWillUnhide | applicationDidUnhide");
  EXPECT_NEAR(frames[0].time, before, 1.5 * period());  // shifted: the hidden time is left out
  EXPECT_GE(frames[1].time, frames[0].time);
  EXPECT_TRUE(linkRunning());
  headless::deliverPendingEvents();  // the activation that follows finds the loop running
  takeRecords();
  EXPECT_NEAR(stepOne().time, before + period(), 2.5 * period());
}

// --- Before start-up ----------------------------------------------------------------

TEST_F(NotificationsTest, AHandlerBeforeStartUpSetsAndRemovesItsKeyButRendersNothing) {
  controller = Ref<RunnerController>::adopt(
      static_cast<RunnerController*>(class_createInstance(RunnerController::classObject())));
  // Handlers can run before the dictionaries exist...
  send("windowDidMove:", nullptr);
  send("applicationWillBecomeActive:", NSApp);
  send("applicationWillResignActive:", NSApp);
  EXPECT_EQ(lp::rt::msgSend<NSSize>(controller.get(), LP_SEL("windowWillResize:toSize:"), nullptr, NSSize{8, 6}).width,
            8);
  // ... and after them, before the window, renderer and link.
  controller->_appDictInput = NSMutableDictionary::create();
  controller->_winDictInput = NSMutableDictionary::create();
  send("applicationDidBecomeActive:", NSApp);
  send("windowDidResignKey:", nullptr);
  lp::rt::msgSend<void>(controller.get(), LP_SEL("droppedFiles:"),
                        static_cast<NSObject*>(NSArray::arrayWithObjects({str("/x")}).get()));
  lp::rt::msgSend<void>(controller.get(), LP_SEL("screenConfigurationChanged:"), nullptr);
  send("applicationWillTerminate:", NSApp);  // an early termination renders no frame
  EXPECT_TRUE(takeRecords().empty());
  EXPECT_EQ(controller->_appDictInput->count(), 1u);  // only the screen list stays
  EXPECT_TRUE(controller->_appDictInput->objectForKey("applicationScreenConfiguration"));
  EXPECT_EQ(controller->_winDictInput->count(), 0u);
  EXPECT_EQ(controller->startTime, 0.0);
}

// --- Termination ----------------------------------------------------------------------

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(NotificationsTest, TerminationRendersLastAndSynchronisesTheDefaults) {
  playRecorder();
  NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
  defaults->setObject(str("kept"), "lastSetting");  // waits for the writer's delay
  send("applicationWillTerminate:", NSApp);
  std::vector<FrameRecord> frames = takeRecords();
  ASSERT_EQ(eventsOf(frames), "applicationWillTerminate");
  EXPECT_TRUE(frames[0].onMainThread);
  EXPECT_FALSE(linkRunning());
  EXPECT_NE(fileText(defaults->path()).find("lastSetting"), std::string::npos) << "not synchronised";
  // No fade was asked for: the window stays.
  EXPECT_TRUE(headless::recordedFades().empty());
  EXPECT_TRUE(mainWindow()->isVisible());

  // The termination is final: later events reach nothing and the link stays stopped.
  send("windowDidBecomeKey:", mainWindow());
  send("applicationDidBecomeActive:", NSApp);
  headless::stepRefreshes(3);
  EXPECT_TRUE(takeRecords().empty());
  EXPECT_FALSE(linkRunning());
}

TEST_F(NotificationsTest, TheTerminationFadeClosesTheWindowBetweenItsTwoHalves) {
  playRecorder({{"net.morvane.lw.fadeInOut", NSNumber::numberWithBool(YES)}});
  headless::resetDisplayServices();  // forget the start-up fade
  send("applicationWillTerminate:", NSApp);
  // The window's close during the fade renders no second final frame, and
  // does not terminate again (which would end this program).
  EXPECT_EQ(eventsOf(takeRecords()), "applicationWillTerminate");
  const std::vector<headless::RecordedFade> fades = headless::recordedFades();
  ASSERT_EQ(fades.size(), 2u);
  EXPECT_FLOAT_EQ(fades[0].seconds, 0.3f);
  EXPECT_EQ(fades[0].startBlend, 0.0);
  EXPECT_EQ(fades[0].endBlend, 1.0);
  EXPECT_FLOAT_EQ(fades[1].seconds, 0.5f);
  EXPECT_EQ(fades[1].startBlend, 1.0);
  EXPECT_EQ(fades[1].endBlend, 0.0);
  for (const auto& f : fades) {
    EXPECT_TRUE(f.synchronous);
    EXPECT_EQ(f.red + f.green + f.blue, 0.0);
  }
  EXPECT_EQ(headless::displayBlend(), 0.0);
  EXPECT_FALSE(mainWindow()->isVisible());
  // The reservation was given back.
  CGDisplayFadeReservationToken token = 0;
  EXPECT_EQ(CGAcquireDisplayFadeReservation(1.0f, &token), kCGErrorSuccess);
  CGReleaseDisplayFadeReservation(token);
}

TEST_F(NotificationsTest, WithoutAFadeReservationTheWindowStays) {
  playRecorder({{"net.morvane.lw.fadeInOut", NSNumber::numberWithBool(YES)}});
  headless::resetDisplayServices();
  headless::setFadeSupported(false);
  send("applicationWillTerminate:", NSApp);
  EXPECT_EQ(eventsOf(takeRecords()), "applicationWillTerminate");
  EXPECT_TRUE(headless::recordedFades().empty());
  EXPECT_TRUE(mainWindow()->isVisible());
}

// The preferences a composition writes on its very last frame are kept.
TEST_F(NotificationsTest, PreferencesOfTheLastFrameAreWrittenBeforeTheDefaultsAreSynchronised) {
  play(lp::test::scriptComposition(
      "function main(inputs, context)\n"
      "  if inputs._protocolInput_NSApplication.applicationWillTerminate then\n"
      "    return { _protocolOutput_NSApplication = { applicationPreferences = { lastWords = 'bye' } } }\n"
      "  end\n"
      "  return {}\n"
      "end\n",
      {{"_protocolInput_NSApplication", "structure"}, {"_protocolInput_NSWindow", "structure"}},
      {{"_protocolOutput_NSApplication", "structure"}}, true));
  ASSERT_TRUE(controller->renderer);
  send("applicationWillTerminate:", NSApp);
  EXPECT_NE(fileText(NSUserDefaults::standardUserDefaults()->path()).find("lastWords"), std::string::npos);
}

// What a terminating child saw, written to stderr as the process ends, for
// the death test's pattern.
void reportFramesAtExit() {
  std::atexit([] {
    std::string report = "frames: " + eventsOf(takeRecords()) + "\n";
    std::fputs(report.c_str(), stderr);
  });
}

TEST_F(NotificationsTest, ClosingTheMainWindowTerminates) {
  playRecorder({{"net.morvane.lw.closable", NSNumber::numberWithBool(YES)}});
  EXPECT_EXIT(
      {
        lp::setTerminationStatus(0);
        reportFramesAtExit();
        headless::userClosesWindow(mainWindow());
      },
      ::testing::ExitedWithCode(0), "frames: windowWillClose \\| applicationWillTerminate\n");
}

// --- Signals ------------------------------------------------------------------------------

// SIGTERM, SIGINT and SIGHUP end the player through the Quit command's
// path: the composition gets its last frame and the defaults are written.
TEST_F(NotificationsTest, ATerminationSignalQuitsThroughTheLastFrame) {
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signo));
    playRecorder();
    EXPECT_EXIT(
        {
          lp::setTerminationStatus(0);
          static int pending;
          pending = signo;
          std::atexit([] {
            const std::string text = fileText(NSUserDefaults::standardUserDefaults()->path());
            std::string report = "frames: " + eventsOf(takeRecords()) +
                                 (text.find("signalled") != std::string::npos ? " (defaults written)" : "") + "\n";
            std::fputs(report.c_str(), stderr);
          });
          // The signal comes once the event loop runs, from a timer.
          NSTimer::scheduledTimer(0.01, false, [](NSTimer*) {
            NSUserDefaults::standardUserDefaults()->setObject(str("yes"), "signalled");
            takeRecords();
            kill(getpid(), pending);
          });
          NSApp->run();
        },
        ::testing::ExitedWithCode(0), "frames: applicationWillTerminate \\(defaults written\\)\n");
    controller = nullptr;
  }
}

TEST_F(NotificationsTest, AMainThreadThatNeverGetsThereIsNotWaitedForLong) {
  // A shader compiling for minutes holds the main thread: the signal ends
  // the process all the same, with the defaults written. The child runs
  // this body again from the start, so both find the folder through the
  // parent's process number.
  if (!std::getenv("LP_WATCH_TEST_PARENT")) ::setenv("LP_WATCH_TEST_PARENT", std::to_string(getpid()).c_str(), 1);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("lp-watch-" + std::string(std::getenv("LP_WATCH_TEST_PARENT")));
  playRecorder();
  EXPECT_EXIT(
      {
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        NSUserDefaults::resetStandardUserDefaults();
        lp::controller::installTerminationSignals();
        NSUserDefaults::standardUserDefaults()->setObject(str("yes"), "signalled");
        kill(getpid(), SIGTERM);
        std::this_thread::sleep_for(std::chrono::seconds(20));
        std::exit(3);  // the watcher never acted
      },
      ::testing::KilledBySignal(SIGTERM), "");
  std::string written;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) written += fileText(entry.path().string());
  std::filesystem::remove_all(folder);
  EXPECT_NE(written.find("signalled"), std::string::npos);
}

TEST_F(NotificationsTest, ASecondSignalEndsAStuckProcessAtOnce) {
  playRecorder();
  EXPECT_EXIT(
      {
        lp::controller::installTerminationSignals();
        kill(getpid(), SIGTERM);
        // The main thread never turns its loop, so the first signal's
        // request waits; the process lives on.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::fputs("survived the first\n", stderr);
        kill(getpid(), SIGTERM);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::fputs("survived the second\n", stderr);
        std::exit(3);
      },
      ::testing::KilledBySignal(SIGTERM), "survived the first\n$");
}

}  // namespace

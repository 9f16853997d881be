// The frame loop: the composition clock, the normalised mouse, one event a
// frame, what a conforming composition exchanges with the player and what a
// non-conforming one never sees, the viewport, and the two threads taking
// turns on dictLock.
#include <GL/gl.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "controller/implementation_cache.h"
#include "package/protocol_keys.h"
#include "platform/appkit/views/ns_event.h"
#include "platform/backends/headless/headless_control.h"
#include "platform/backends/headless/headless_display_clock.h"
#include "platform/backends/headless/headless_gl_service.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_run_loop.h"
#include "platform/foundation/ns_value.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"
#include "tests/unit/controller/controller_fixture.h"
#include "views/runner_view.h"
#include "views/runner_window.h"

namespace lp::test {
namespace {

// --- The composition clock -----------------------------------------------------

struct ClockCase {
  const char* name;
  std::vector<CVTimeStamp> stamps;
  std::vector<double> renderTimes;
  double startTime;
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class Clock : public ControllerTest, public ::testing::WithParamInterface<ClockCase> {};

const CVTimeStamp kInvalid2s = ControllerTest::stamp(2000, 1000, false);

const ClockCase kClockCases[] = {
    {"FirstFrameIsTimeZero", {ControllerTest::stamp(2000), ControllerTest::stamp(2500)}, {0.0, 0.5}, 2.0},
    {"StampBeforeTheStartRendersAtZero",
     {ControllerTest::stamp(2000), ControllerTest::stamp(1500), ControllerTest::stamp(3000)},
     {0.0, 0.0, 1.0},
     2.0},
    {"InvalidFirstStampFixesZero", {kInvalid2s, ControllerTest::stamp(3000)}, {0.0, 3.0}, 0.0},
    {"InvalidStampLaterRendersAtZero", {ControllerTest::stamp(2000), kInvalid2s}, {0.0, 0.0}, 2.0},
    {"ZeroTimeScaleCountsAsNoVideoTime",
     {ControllerTest::stamp(2000, 0), ControllerTest::stamp(4000)},
     {0.0, 4.0},
     0.0},
};

TEST_P(Clock, RenderTimesFollowTheStamps) {
  const ClockCase& c = GetParam();
  RunnerController* player = play(echoComposition());
  ASSERT_TRUE(player);
  settle();
  stopLink();
  restartClock();
  for (std::size_t i = 0; i < c.stamps.size(); ++i) {
    renderFrame(c.stamps[i]);
    EXPECT_DOUBLE_EQ(numberOutput("time"), c.renderTimes[i]) << "frame " << i;
  }
  EXPECT_DOUBLE_EQ(player->startTime, c.startTime);
}

INSTANTIATE_TEST_SUITE_P(Table, Clock, ::testing::ValuesIn(kClockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, TheResumeShiftLeavesThePauseOut) {
  RunnerController* player = play(echoComposition());
  ASSERT_TRUE(player);
  settle();
  stopLink();
  restartClock();
  renderFrame(stamp(300, 100));  // startTime 3 s
  player->pauseRecord(stamp(500, 100));
  EXPECT_EQ(player->pauseTime.videoTime, 500);
  player->resumeShift(stamp(1200, 100));
  EXPECT_DOUBLE_EQ(player->startTime, 10.0);
  // Without the pause this frame would render at 10 s.
  renderFrame(stamp(1300, 100));
  EXPECT_DOUBLE_EQ(numberOutput("time"), 3.0);
}

TEST_F(ControllerTest, AResumeShiftWithoutAUsableVideoTimeShiftsNothing) {
  RunnerController* player = play(clearComposition(false));
  ASSERT_TRUE(player);
  struct Case {
    const char* name;
    CVTimeStamp pause, now;
    double startTime;
  } cases[] = {
      {"zero time scale", stamp(500, 100), stamp(1200, 0), 3.0},
      {"resume stamp not valid", stamp(500, 100), stamp(1200, 100, false), 3.0},
      {"never paused", CVTimeStamp{}, stamp(1200, 100), 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player->startTime = c.startTime;
    player->pauseRecord(c.pause);
    player->resumeShift(c.now);
    EXPECT_EQ(player->startTime, c.startTime);
  }
}

TEST_F(ControllerTest, PeriodicFramesRunOnTheLinkAtTheDisplaysRate) {
  RunnerController* player = play(echoComposition());
  ASSERT_TRUE(player);
  const int presented = headless::presentCount(player->cgl_ctx);
  headless::stepRefreshes(1);
  EXPECT_GT(player->startTime, 0.0) << "the first frame fixes the origin";
  EXPECT_EQ(numberOutput("time"), 0.0);
  headless::stepRefreshes(2);
  EXPECT_NEAR(numberOutput("time"), 2.0 / 60.0, 1e-6);
  EXPECT_EQ(headless::presentCount(player->cgl_ctx), presented + 3) << "every frame is flushed";
}

// --- The mouse ----------------------------------------------------------------------

TEST_F(ControllerTest, TheMouseIsNormalisedToTheWindowNeitherClampedNorFlipped) {
  // A titled 512 x 384 window centred on 1920 x 1080: its frame is
  // (704, 348) to (1216, 754), the title bar above 732.
  RunnerController* player = play(clearComposition(false));
  ASSERT_TRUE(player);
  settle();
  stopLink();
  restartClock();
  struct Case {
    const char* name;
    NSPoint pointer;
    NSPoint expected;
  } cases[] = {
      {"lower-left corner of the frame", {704, 348}, {0, 0}},
      {"upper-right corner of the content", {1216, 732}, {1, 1}},
      {"over the title bar", {960, 743}, {0.5, 395.0 / 384}},
      {"outside, below and to the left", {0, 0}, {-704.0 / 512, -348.0 / 384}},
      {"outside, to the right", {1728, 540}, {2, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    headless::movePointer(c.pointer);
    renderFrame(stamp(1000));
    const NSPoint m = mouseArgument();
    EXPECT_DOUBLE_EQ(m.x, c.expected.x);
    EXPECT_DOUBLE_EQ(m.y, c.expected.y);
  }
  // A pointer that stays still keeps the value the arguments hold.
  const NSObject* still = player->args->objectForKey(lp::protocol::mouseLocationKey());
  renderFrame(stamp(1016));
  EXPECT_EQ(player->args->objectForKey(lp::protocol::mouseLocationKey()), still);
  EXPECT_DOUBLE_EQ(mouseArgument().x, 2);
}

// One 512 x 384 tile, the right half of a 1024 x 384 canvas: the mouse is
// placed on the canvas.
TEST_F(ControllerTest, OnATileTheMouseIsNormalisedToTheCanvas) {
  auto stub = clearComposition(false);
  setOption(stub, "net.morvane.lw.canvasSize", NSString::create("1024,384"));
  setOption(stub, "net.morvane.lw.canvasOrigin", NSString::create("512,0"));
  RunnerController* player = play(stub);
  ASSERT_TRUE(player);
  settle();
  stopLink();
  restartClock();
  const struct {
    NSPoint pointer, expected;
  } cases[] = {{{704, 348}, {0.5, 0}}, {{1216, 732}, {1, 1}}, {{960, 540}, {0.75, 0.5}}};
  for (const auto& k : cases) {
    headless::movePointer(k.pointer);
    renderFrame(stamp(1000));
    EXPECT_DOUBLE_EQ(mouseArgument().x, k.expected.x);
    EXPECT_DOUBLE_EQ(mouseArgument().y, k.expected.y);
  }
}

// --- Events -----------------------------------------------------------------------------

Ref<NSEvent> keyDown(const char* characters, NSWindow* window) {
  lp::InputEvent input;
  input.type = NSEventTypeKeyDown;
  input.characters = characters;
  input.charactersIgnoringModifiers = characters;
  return NSEvent::create(input, window);
}

TEST_F(ControllerTest, QueuedEventsReachTheCompositionOneAFrameOldestFirst) {
  RunnerController* player = play(clearComposition(false));
  ASSERT_TRUE(player);
  settle();
  stopLink();
  restartClock();
  std::vector<Ref<NSEvent>> events = {keyDown("a", player->appWindow), keyDown("b", player->appWindow),
                                      keyDown("c", player->appWindow)};
  for (const auto& e : events) player->runnerView->enqueueEvent(e);
  for (std::size_t i = 0; i < events.size(); ++i) {
    renderFrame(stamp(1000 + 16 * static_cast<std::int64_t>(i)));
    EXPECT_EQ(eventArgument(), events[i].get()) << "frame " << i;
    // The test's reference and the arguments' own: the frame gave back the
    // reference the queue handed it.
    EXPECT_EQ(events[i]->retainCount(), 2u);
  }
  EXPECT_EQ(player->runnerView->queuedEventCount(), 0u);
  renderFrame(stamp(1100));
  EXPECT_EQ(eventArgument(), nullptr) << "a frame without an event removes the key";
  EXPECT_EQ(events[2]->retainCount(), 1u);
  EXPECT_TRUE(lp::as<NSValue>(player->args->objectForKey(lp::protocol::mouseLocationKey())));
}

// --- Conforming or not ----------------------------------------------------------------------

// Counts applyUpdates as the main thread runs it, in place of whatever
// answers it, and notes the window output it would have taken.
std::atomic<int> applyUpdatesRuns{0};
NSDictionary* lastWindowOutput = nullptr;
void countingApplyUpdates(id self, SEL) {
  auto& c = *static_cast<RunnerController*>(self);
  lastWindowOutput = c.outputSwap.newest().window.get();
  ++applyUpdatesRuns;
}

class ApplyUpdatesCounter {
 public:
  ApplyUpdatesCounter()
      : method_(class_getInstanceMethod(RunnerController::classObject(), LP_SEL("applyUpdates"))),
        kept_(method_setImplementation(method_, lp::rt::impOf<&countingApplyUpdates>())) {
    applyUpdatesRuns = 0;
  }
  ~ApplyUpdatesCounter() { method_setImplementation(method_, kept_); }
  // Runs the performs the frames queued.
  int runs() {
    for (int i = 0; i < 3; ++i) NSRunLoop::mainRunLoop()->runOnce(0);
    return applyUpdatesRuns;
  }

 private:
  Method method_;
  IMP kept_;
};

constexpr const char* kEchoScript =
    "function main(inputs, context)\n"
    "  return { time = context.time, _protocolOutput_NSWindow = inputs._protocolInput_NSWindow }\n"
    "end\n";

TEST_F(ControllerTest, ACompositionThatDoesNotConformIsNeverGivenOrAskedForTheDictionaries) {
  auto stub = scriptComposition(kEchoScript, {{"_protocolInput_NSWindow", "structure"}},
                                {{"time", "number"}, {"_protocolOutput_NSWindow", "structure"}}, false);
  RunnerController* player = play(stub);
  ASSERT_TRUE(player);
  settle();
  stopLink();
  restartClock();
  ApplyUpdatesCounter counter;
  headless::movePointer({960, 540});
  player->runnerView->enqueueEvent(keyDown("x", player->appWindow));
  renderFrame(stamp(1000));
  renderFrame(stamp(2000));
  EXPECT_EQ(counter.runs(), 0);
  EXPECT_FALSE(player->renderer->valueForInputKey(lp::protocol::windowInputPort())) << "never written";
  EXPECT_FALSE(player->outputSwap.newest().window) << "never read";
  EXPECT_FALSE(player->outputSwap.newest().application);
  // The mouse and the events arrive all the same.
  EXPECT_DOUBLE_EQ(mouseArgument().x, 0.5);
  EXPECT_DOUBLE_EQ(numberOutput("time"), 1.0);
}

TEST_F(ControllerTest, AConformingCompositionGetsBothInputsAndHandsItsOutputsToTheMainThread) {
  RunnerController* player = play(echoComposition());
  ASSERT_TRUE(player);
  settle();
  stopLink();
  restartClock();
  ApplyUpdatesCounter counter;
  renderFrame(stamp(1000));
  Ref<NSDictionary> first = player->outputSwap.newest().window;
  ASSERT_TRUE(first);
  EXPECT_EQ(lp::floatValue(first->objectForKey(lp::protocol::windowWidth())), 512.0f);
  EXPECT_EQ(lp::floatValue(first->objectForKey(lp::protocol::windowHeight())), 384.0f);
  auto* application = lp::as<NSDictionary>(player->renderer->valueForInputKey(lp::protocol::applicationInputPort()));
  ASSERT_TRUE(application);
  EXPECT_TRUE(application->objectForKey(lp::protocol::applicationScreenConfiguration()));

  // A window key written on the main thread reaches the next frame.
  OSSpinLockLock(&player->outputSwap.dictLock);
  player->_winDictInput->setObject(NSNumber::numberWithFloat(99), lp::protocol::windowXPosition());
  OSSpinLockUnlock(&player->outputSwap.dictLock);
  renderFrame(stamp(2000));
  EXPECT_EQ(lp::floatValue(player->outputSwap.newest().window->objectForKey(lp::protocol::windowXPosition())), 99.0f);
  EXPECT_EQ(first->retainCount(), 1u) << "the controller let go of the replaced output";
  renderFrame(stamp(3000));
  EXPECT_EQ(counter.runs(), 3) << "once per frame, never merged";
  EXPECT_EQ(lastWindowOutput, player->outputSwap.newest().window.get());
  EXPECT_FALSE(player->outputSwap.newest().application) << "the composition publishes no application output";
}

TEST_F(ControllerTest, AConformingCompositionWithoutOutputsStillAsksForApplyUpdates) {
  RunnerController* player = play(clearComposition(true));
  ASSERT_TRUE(player);
  settle();
  stopLink();
  restartClock();
  ApplyUpdatesCounter counter;
  renderFrame(stamp(1000));
  renderFrame(stamp(2000));
  EXPECT_EQ(counter.runs(), 2);
  EXPECT_FALSE(player->outputSwap.newest().window);
  EXPECT_FALSE(player->outputSwap.newest().application);
  EXPECT_EQ(lastWindowOutput, nullptr);
}

TEST_F(ControllerTest, WithoutARendererAFrameKeepsTheClockAndTouchesNothingElse) {
  RunnerController* player = play(echoComposition());
  ASSERT_TRUE(player);
  settle();
  stopLink();
  restartClock();
  ApplyUpdatesCounter counter;
  player->runnerView->enqueueEvent(keyDown("k", player->appWindow));
  Ref<QCRenderer> renderer = player->renderer;
  player->renderer = nullptr;
  renderFrame(stamp(4000));
  player->renderer = renderer;
  EXPECT_EQ(player->startTime, 4.0);
  EXPECT_EQ(player->runnerView->queuedEventCount(), 1u);
  EXPECT_FALSE(player->args->objectForKey(lp::protocol::mouseLocationKey()));
  EXPECT_EQ(counter.runs(), 0);
}

// --- The viewport -------------------------------------------------------------------------------

std::array<GLint, 4> viewportOf(CGLContextObj ctx) {
  std::array<GLint, 4> v{};
  CGLSetCurrentContext(ctx);
  glGetIntegerv(GL_VIEWPORT, v.data());
  CGLSetCurrentContext(nullptr);
  return v;
}

TEST_F(ControllerTest, TheViewportFollowsTheViewTruncatedAndTheLinkKeepsItsState) {
  RunnerController* player = play(clearComposition(false));
  ASSERT_TRUE(player);
  for (bool running : {false, true}) {
    SCOPED_TRACE(running ? "link running" : "link stopped");
    if (!running) stopLink();
    if (running) CVDisplayLinkStart(player->displayLink);
    player->runnerView->setFrameSize(running ? NSMakeSize(300.9, 200.99) : NSMakeSize(640.7, 480.2));
    EXPECT_EQ(CVDisplayLinkIsRunning(player->displayLink), running);
    if (running) stopLink();
    const std::array<GLint, 4> expected =
        running ? std::array<GLint, 4>{0, 0, 300, 200} : std::array<GLint, 4>{0, 0, 640, 480};
    EXPECT_EQ(viewportOf(player->cgl_ctx), expected);
  }
}

// --- Two threads ----------------------------------------------------------------------------------

// The link renders on its thread while the main thread writes the window
// keys and takes the outputs as applyUpdates does; built with
// LP_SANITIZE=thread this shows every shared field is guarded.
TEST_F(ControllerTest, TheMainThreadWritesKeysAndTakesOutputsWhileTheLinkRenders) {
  RunnerController* player = play(echoComposition());
  ASSERT_TRUE(player);
  settle();
  ASSERT_TRUE(CVDisplayLinkIsRunning(player->displayLink));
  std::atomic<bool> done{false};
  std::thread clock([&] {
    headless::stepRefreshes(120);
    done = true;
  });
  float x = 0;
  int taken = 0;
  while (!done) {
    const Ref<NSNumber> value = NSNumber::numberWithFloat(++x);
    OSSpinLockLock(&player->outputSwap.dictLock);
    player->_winDictInput->setObject(value, lp::protocol::windowXPosition());
    OSSpinLockUnlock(&player->outputSwap.dictLock);
    const Ref<NSDictionary> output = player->outputSwap.newest().window;
    if (output && output->objectForKey(lp::protocol::windowXPosition())) ++taken;
    NSRunLoop::mainRunLoop()->runOnce(0);
  }
  clock.join();
  stopLink();
  EXPECT_GT(taken, 0);
  // The last frame saw one of the values written.
  const float seen = lp::floatValue(player->outputSwap.newest().window->objectForKey(lp::protocol::windowXPosition()));
  EXPECT_GE(seen, 1.0f);
  EXPECT_LE(seen, x);
}

// The main thread moves and resizes the window (as a composition's
// "windowFrame" or the window manager does) while the link renders and
// reads the window's geometry for the mouse; built with LP_SANITIZE=thread
// this shows the geometry is read as published. First moves that the
// controller does not hear of (no stop of the link orders the two threads
// then), then moves and resizes as the delegate hears every change.
TEST_F(ControllerTest, TheMainThreadMovesAndResizesTheWindowWhileTheLinkRenders) {
  RunnerController* player = play(echoComposition());
  ASSERT_TRUE(player);
  settle();
  ASSERT_TRUE(CVDisplayLinkIsRunning(player->displayLink));
  RunnerWindow* window = player->appWindow;
  int moves = 0;
  for (NSObject* delegate : {static_cast<NSObject*>(nullptr), static_cast<NSObject*>(player)}) {
    window->setDelegate(delegate);
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    std::thread clock([&] {
      for (; !done; ++frames) headless::stepRefreshes(1);
    });
    for (int i = 0; i < 200 || frames < 20; ++i) {
      ++moves;
      const double width = delegate ? 400 + moves % 70 : window->frame().size.width;
      window->setFrame(NSMakeRect(100 + moves % 50, 80, width, 300), YES);
    }
    done = true;
    clock.join();
    NSRunLoop::mainRunLoop()->runOnce(0);
  }
  stopLink();
  const NSWindow::Geometry geometry = window->publishedGeometry();
  EXPECT_TRUE(NSEqualRects(geometry.frame, window->frame()));
  EXPECT_EQ(geometry.contentSize.width, 400 + moves % 70);
  EXPECT_EQ(geometry.contentSize.height, window->contentView()->frame().size.height);
  // The composition heard the last size.
  renderFrame(stamp(9000));
  const Ref<NSDictionary> output = player->outputSwap.newest().window;
  EXPECT_EQ(lp::floatValue(output->objectForKey(lp::protocol::windowWidth())), 400 + moves % 70);
}

}  // namespace
}  // namespace lp::test

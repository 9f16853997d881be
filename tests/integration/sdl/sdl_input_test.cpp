// Input through the SDL backend from real X input (xdotool's XTEST):
// keys with their characters, modifier keys as flags, buttons, motion,
// drags and the wheel in the platform's coordinates, pass-through, and
// focus changes reported once.
#include "tests/integration/sdl/sdl_fixture.h"

#include "platform/appkit/views/key_codes.h"
#include "platform/appkit/views/ns_event_types.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace lp::test {
namespace {

constexpr NSUInteger kTitled = 1;
constexpr int kScreenHeight = 800;

class SdlInputTest : public SdlBackendTest {
 protected:
  void SetUp() override {
    SdlBackendTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    if (!haveProgram("xdotool")) {
      GTEST_SKIP() << "xdotool is not installed";
    }
    // Content at X (100, 300), 400 x 300.
    window_ = showWindow(NSMakeRect(100, 200, 400, 300 + ws().titleBarHeight()), kTitled, "input");
    ws().requestFocus(window_);
    ASSERT_TRUE(pump(10.0, [&] {
      auto f = sink().all<FocusChangedEvent>();
      return !f.empty() && f.back().focused == window_;
    })) << "the window never took the focus";
    sink().events.clear();
  }

  NativeWindow* window_ = nullptr;
};

TEST_F(SdlInputTest, AKeyThatCameAfterAWakeIsDeliveredByTheNextTurnWithoutAnotherWake) {
  // The dispatch after a turn that only a wake ended does not ask the
  // connection again; what the server sent meanwhile must still end the
  // next wait (one that missed it would wait forever: the test's timeout)
  // and be delivered by its dispatch.
  ws().wake();
  ws().waitForEvents(-1);
  run("xdotool key a");
  ws().dispatchEvents();
  for (int turn = 0; turn < 100 && sink().inputs(NSEventTypeKeyUp).empty(); ++turn) {
    ws().waitForEvents(-1);
    ws().dispatchEvents();
  }
  EXPECT_EQ(sink().inputs(NSEventTypeKeyDown).size(), 1u);
  EXPECT_EQ(sink().inputs(NSEventTypeKeyUp).size(), 1u);
}

struct KeyCase {
  const char* name;
  const char* keys;  // xdotool's name
  std::uint16_t keyCode;
  const char* characters;
  const char* ignoringModifiers;
  NSUInteger flags;  // the device-independent ones expected set
};

class SdlKeyTest : public SdlInputTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(SdlKeyTest, KeysArriveWithTheirCodesAndCharacters) {
  const KeyCase& c = GetParam();
  ASSERT_TRUE(
      runAndPump(std::string("xdotool key ") + c.keys, [&] { return !sink().inputs(NSEventTypeKeyUp).empty(); }));
  const auto downs = sink().inputs(NSEventTypeKeyDown);
  ASSERT_EQ(downs.size(), 1u);
  const InputEvent& down = downs.front();
  EXPECT_EQ(down.window, window_);
  EXPECT_EQ(down.keyCode, c.keyCode);
  EXPECT_EQ(down.characters, c.characters);
  EXPECT_EQ(down.charactersIgnoringModifiers, c.ignoringModifiers);
  EXPECT_EQ(down.modifierFlags & 0x001F0000u, c.flags);
  EXPECT_FALSE(down.isARepeat);
  const InputEvent up = sink().inputs(NSEventTypeKeyUp).front();
  EXPECT_EQ(up.keyCode, c.keyCode);
  EXPECT_EQ(up.charactersIgnoringModifiers, c.ignoringModifiers);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SdlKeyTest,
    ::testing::Values(KeyCase{"letter", "a", kVK_ANSI_A, "a", "a", 0},
                      KeyCase{"shiftedLetter", "shift+a", kVK_ANSI_A, "A", "A", NSEventModifierFlagShift},
                      KeyCase{"escape", "Escape", kVK_Escape, "\x1b", "\x1b", 0},
                      KeyCase{"controlEscape", "ctrl+Escape", kVK_Escape, "\x1b", "\x1b", NSEventModifierFlagControl},
                      KeyCase{"controlLetter", "ctrl+q", kVK_ANSI_Q, "\x11", "q", NSEventModifierFlagControl},
                      KeyCase{"return", "Return", kVK_Return, "\r", "\r", 0},
                      KeyCase{"upArrow", "Up", kVK_UpArrow, "\xEF\x9C\x80", "\xEF\x9C\x80", 0},
                      KeyCase{"functionKey", "F1", kVK_F1, "\xEF\x9C\x84", "\xEF\x9C\x84", 0},
                      KeyCase{"typedSymbol", "shift+1", kVK_ANSI_1, "!", "!", NSEventModifierFlagShift}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SdlInputTest, AModifierAloneIsAFlagsChange) {
  ASSERT_TRUE(runAndPump("xdotool keydown shift keyup shift",
                         [&] { return sink().inputs(NSEventTypeFlagsChanged).size() >= 2; }));
  const auto flags = sink().inputs(NSEventTypeFlagsChanged);
  EXPECT_EQ(flags[0].keyCode, kVK_Shift);
  EXPECT_NE(flags[0].modifierFlags & NSEventModifierFlagShift, 0u);
  EXPECT_EQ(flags[1].modifierFlags & NSEventModifierFlagShift, 0u);
  EXPECT_TRUE(sink().inputs(NSEventTypeKeyDown).empty());
}

struct ButtonCase {
  const char* name;
  int xButton;
  NSEventType down, up;
  NSInteger number;
};

class SdlButtonTest : public SdlInputTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(SdlButtonTest, ClicksArriveAtThePointerInPlatformCoordinates) {
  const ButtonCase& c = GetParam();
  ASSERT_TRUE(runAndPump("xdotool mousemove 150 350 click " + std::to_string(c.xButton),
                         [&] { return !sink().inputs(c.up).empty(); }));
  const auto downs = sink().inputs(c.down);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].window, window_);
  EXPECT_EQ(downs[0].buttonNumber, c.number);
  EXPECT_EQ(downs[0].clickCount, 1);
  EXPECT_DOUBLE_EQ(downs[0].location.x, 150);
  EXPECT_DOUBLE_EQ(downs[0].location.y, kScreenHeight - 350);
  EXPECT_DOUBLE_EQ(ws().pointerLocation().x, 150);
  EXPECT_DOUBLE_EQ(ws().pointerLocation().y, kScreenHeight - 350);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, SdlButtonTest,
    ::testing::Values(ButtonCase{"left", 1, NSEventTypeLeftMouseDown, NSEventTypeLeftMouseUp, 0},
                      ButtonCase{"right", 3, NSEventTypeRightMouseDown, NSEventTypeRightMouseUp, 1},
                      ButtonCase{"middle", 2, NSEventTypeOtherMouseDown, NSEventTypeOtherMouseUp, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SdlInputTest, MotionIsMovedOrDraggedByTheButtonsHeldAndTheWheelScrolls) {
  ASSERT_TRUE(runAndPump("xdotool mousemove 200 400", [&] { return !sink().inputs(NSEventTypeMouseMoved).empty(); }));
  const InputEvent moved = sink().inputs(NSEventTypeMouseMoved).back();
  EXPECT_EQ(moved.window, window_);
  EXPECT_DOUBLE_EQ(moved.location.x, 200);
  EXPECT_DOUBLE_EQ(moved.location.y, kScreenHeight - 400);

  ASSERT_TRUE(runAndPump("xdotool mousedown 1 mousemove 260 420 mouseup 1",
                         [&] { return !sink().inputs(NSEventTypeLeftMouseUp).empty(); }));
  const auto drags = sink().inputs(NSEventTypeLeftMouseDragged);
  ASSERT_FALSE(drags.empty());
  EXPECT_DOUBLE_EQ(drags.back().location.x, 260);
  EXPECT_DOUBLE_EQ(drags.back().location.y, kScreenHeight - 420);

  ASSERT_TRUE(runAndPump("xdotool click 4 click 5", [&] { return sink().inputs(NSEventTypeScrollWheel).size() >= 2; }));
  const auto scrolls = sink().inputs(NSEventTypeScrollWheel);
  EXPECT_GT(scrolls[0].deltaY, 0);  // away from the user: up
  EXPECT_LT(scrolls[1].deltaY, 0);
  EXPECT_DOUBLE_EQ(scrolls[0].location.x, 260);
  EXPECT_DOUBLE_EQ(scrolls[0].location.y, kScreenHeight - 420);
}

TEST_F(SdlInputTest, AWindowThatIgnoresTheMouseLetsClicksThroughToTheOneBelow) {
  // Over the input window exactly.
  NativeWindow* top = showWindow(NSMakeRect(100, 200, 400, 300 + ws().titleBarHeight()), kTitled, "over");
  ws().setIgnoresMouseEvents(top, true);
  sink().events.clear();
  ASSERT_TRUE(
      runAndPump("xdotool mousemove 300 450 click 1", [&] { return !sink().inputs(NSEventTypeLeftMouseUp).empty(); }));
  EXPECT_EQ(sink().inputs(NSEventTypeLeftMouseDown).at(0).window, window_);

  // The click raised the window below (openbox raises on click): bring
  // the other one back on top before it takes clicks again.
  ws().setIgnoresMouseEvents(top, false);
  ws().orderFront(top);
  pump(0.1);
  sink().events.clear();
  ASSERT_TRUE(
      runAndPump("xdotool mousemove 310 450 click 1", [&] { return !sink().inputs(NSEventTypeLeftMouseUp).empty(); }));
  EXPECT_EQ(sink().inputs(NSEventTypeLeftMouseDown).at(0).window, top);
}

TEST_F(SdlInputTest, AFocusMoveBetweenOurWindowsIsReportedOnceWithItsFinalState) {
  NativeWindow* other = showWindow(NSMakeRect(600, 200, 300, 200 + ws().titleBarHeight()), kTitled, "other");
  sink().events.clear();
  ws().requestFocus(other);
  ASSERT_TRUE(pump(10.0, [&] { return !sink().all<FocusChangedEvent>().empty(); }));
  // Long enough for a loss that was held back to have come out.
  pump(0.3);
  const auto changes = sink().all<FocusChangedEvent>();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].focused, other);

  // Hiding the focused window hands the focus on; we hear the end state.
  sink().events.clear();
  ws().orderOut(other);
  ASSERT_TRUE(pump(10.0, [&] { return !sink().all<FocusChangedEvent>().empty(); }));
  EXPECT_NE(sink().all<FocusChangedEvent>().back().focused, other);
}

// The application takes a window as key when it asks the focus for it. A
// request that the focus does not stay with (here the user's activation of
// the first window follows it before either is heard) ends with the focus
// reported where it is, though that is where it was reported last.
TEST_F(SdlInputTest, AFocusRequestTheFocusDoesNotStayWithEndsWithTheFocusReportedWhereItIs) {
  NativeWindow* other = showWindow(NSMakeRect(600, 200, 300, 200 + ws().titleBarHeight()), kTitled, "other");
  sink().events.clear();
  ws().requestFocus(other);
  run("xdotool windowactivate --sync " + std::to_string(xid(other)) + " windowactivate --sync " +
      std::to_string(xid(window_)));
  EXPECT_TRUE(pump(5.0,
                   [&] {
                     auto f = sink().all<FocusChangedEvent>();
                     return !f.empty() && f.back().focused == window_;
                   }))
      << sink().all<FocusChangedEvent>().size() << " focus changes reported";
}

TEST_F(SdlInputTest, KeysSentAsTheFocusMovesAllArriveAfterTheFocusTheyBelongTo) {
  NativeWindow* other = showWindow(NSMakeRect(600, 200, 300, 200 + ws().titleBarHeight()), kTitled, "other");
  sink().events.clear();
  // xdotool focuses and types in the same instant: the focus change and
  // the keys reach SDL in one batch.
  std::string command = "xdotool";
  const NativeWindow* order[] = {other, window_, other, window_, other, window_, other, window_};
  for (const NativeWindow* w : order) {
    command += " windowfocus " + std::to_string(xid(const_cast<NativeWindow*>(w))) + " key a";
  }
  ASSERT_TRUE(runAndPump(command, [&] { return sink().inputs(NSEventTypeKeyUp).size() >= 8; }))
      << sink().inputs(NSEventTypeKeyDown).size() << " key downs arrived";
  std::size_t down = 0;
  const NativeWindow* focused = nullptr;
  for (const WindowSystemEvent& e : sink().events) {
    if (const auto* f = std::get_if<FocusChangedEvent>(&e)) {
      focused = f->focused;
    } else if (const auto* k = std::get_if<InputEvent>(&e); k && k->type == NSEventTypeKeyDown) {
      ASSERT_LT(down, 8u);
      EXPECT_EQ(k->window, order[down]) << "key " << down;
      EXPECT_EQ(focused, order[down]) << "the focus told before key " << down;
      ++down;
    }
  }
  EXPECT_EQ(down, 8u);
}

// The QueryPointer requests (counted by the server, all clients) made while
// `frame` runs about 60 times a second for `seconds`; -1 when they cannot
// be counted.
template <typename Frame>
long queryPointersOverFrames(double seconds, Frame frame) {
  constexpr int kQueryPointer = 38;  // the core request's opcode
  const char* binary = std::getenv("LUMENPLAY_BINARY_DIR");
  if (binary == nullptr) {
    return -1;
  }
  const std::string command = std::string(binary) + "/tests/lp_x_request_count " + std::to_string(kQueryPointer) + " " +
                              std::to_string(seconds);
  FILE* counter = popen(command.c_str(), "r");
  if (counter == nullptr) {
    return -1;
  }
  char line[64] = {};
  long count = -1;
  if (std::fgets(line, sizeof line, counter) != nullptr && std::string(line) == "ready\n") {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    if (std::fgets(line, sizeof line, counter) != nullptr) {
      count = std::atol(line);
    }
  }
  pclose(counter);
  return count;
}

// Wherever the pointer rests, a frame gets the server's place; inside our
// window its events give it with no request, outside it (where a warp
// sends us no event) the server is asked only a few times a second, so a
// warp there is seen within that while.
TEST_F(SdlInputTest, ThePointerIsTheServersWhereverItIsAskedForLittle) {
  const auto pointerAt = [](double seconds, double x, double y) {
    return pollUntil(seconds, [&] {
      const NSPoint p = ws().pointerLocation();
      return p.x == x && p.y == kScreenHeight - y;
    });
  };
  struct Place {
    const char* name;
    int x, y;
    long mostRequests;  // in 0.8 s; a request a frame would be about 48
  };
  const Place places[] = {
      {"inside the window", 300, 450, 0},
      {"outside it", 1200, 20, 6},
  };
  for (const Place& place : places) {
    run("xdotool mousemove " + std::to_string(place.x) + " " + std::to_string(place.y));
    ASSERT_TRUE(pointerAt(5.0, place.x, place.y)) << place.name;
    const long requests = queryPointersOverFrames(0.8, [] { (void)ws().pointerLocation(); });
    ASSERT_GE(requests, 0) << "QueryPointer could not be counted";
    EXPECT_LE(requests, place.mostRequests) << place.name;
  }
  // A warp outside, with the place there kept: seen within a quarter
  // second and a margin for xdotool's request to reach the server.
  run("xdotool mousemove 1100 40");
  EXPECT_TRUE(pointerAt(1.0, 1100, 40));
}

// Over our window the place comes from its events, without asking the
// server; a drag's moves (xdotool's are warps, in SDL's grab) and a window
// moved away from under the resting pointer send it none, and the place is
// still the server's, with no event pumped. (xdotool may leave before the
// server has taken its last request: each place is waited for.)
TEST_F(SdlInputTest, ThePointerOverOurWindowIsTheServersThroughADragAndAMoveAway) {
  const auto pointerAt = [](double x, double y) {
    return pollUntil(2.0, [&] {
      const NSPoint p = ws().pointerLocation();
      return p.x == x && p.y == kScreenHeight - y;
    });
  };
  run("xdotool mousemove 150 350");
  ASSERT_TRUE(pointerAt(150, 350));
  run("xdotool mousedown 1 mousemove 200 400");
  EXPECT_TRUE(pointerAt(200, 400));
  run("xdotool mousemove 260 420");
  EXPECT_TRUE(pointerAt(260, 420));
  run("xdotool mouseup 1 mousemove 270 430");
  EXPECT_TRUE(pointerAt(270, 430));
  // The window goes to the right; the pointer, now outside it, warps.
  sink().events.clear();
  ASSERT_TRUE(runAndPump("xdotool windowmove " + std::to_string(xid(window_)) + " 700 300",
                         [&] { return !sink().all<WindowMovedEvent>().empty(); }));
  run("xdotool mousemove 280 440");
  EXPECT_TRUE(pointerAt(280, 440));
}

// A window the pointer is hidden over hides it each time the pointer comes
// in, though SDL puts its own cursor back on every window as the pointer
// enters one; outside the window the pointer shows.
TEST_F(SdlInputTest, ThePointerStaysHiddenOverAWindowEachTimeItComesIn) {
  const char* binary = std::getenv("LUMENPLAY_BINARY_DIR");
  ASSERT_NE(binary, nullptr) << "ctest hands the build folder over";
  const std::string cursor = std::string(binary) + "/tests/x-cursor-image";
  const auto shows = [&](const char* state) { return pump(5.0, [&] { return run(cursor).starts_with(state); }); };
  run("xdotool mousemove 1200 20");
  ws().setPointerHiddenOver(window_, true);
  for (int time = 0; time < 2; ++time) {
    run("xdotool mousemove 300 450");
    EXPECT_TRUE(shows("hidden")) << "coming in " << time << ": " << run(cursor);
    run("xdotool mousemove 1200 20");
    EXPECT_TRUE(shows("shown")) << "going out " << time << ": " << run(cursor);
  }
  ws().setPointerHiddenOver(window_, false);
  run("xdotool mousemove 300 450");
  EXPECT_TRUE(shows("shown")) << run(cursor);
}

TEST_F(SdlInputTest, ATouchIsTheLeftButtonAtTheFingerAndFurtherFingersClickNothing) {
  using sdl::FingerPhase;
  // Content at X (100, 300), 400 x 300: a quarter across and half down
  // is X (200, 450).
  sdl::pushFingerEvent(window_, FingerPhase::Down, 7, 0.25, 0.5);
  sdl::pushFingerEvent(window_, FingerPhase::Motion, 7, 0.75, 0.5);
  sdl::pushFingerEvent(window_, FingerPhase::Down, 8, 0.5, 0.25);
  sdl::pushFingerEvent(window_, FingerPhase::Up, 8, 0.5, 0.25);
  sdl::pushFingerEvent(window_, FingerPhase::Up, 7, 0.75, 0.5);
  ASSERT_TRUE(pump(5.0, [&] { return !sink().inputs(NSEventTypeLeftMouseUp).empty(); }));
  std::vector<InputEvent> pointing;
  for (const InputEvent& e : sink().all<InputEvent>()) {
    if (e.type == NSEventTypeLeftMouseDown || e.type == NSEventTypeLeftMouseDragged ||
        e.type == NSEventTypeLeftMouseUp) {
      pointing.push_back(e);
    }
  }
  ASSERT_EQ(pointing.size(), 3u);
  struct Expected {
    NSEventType type;
    double x, y;
  };
  const Expected expected[] = {{NSEventTypeLeftMouseDown, 200, kScreenHeight - 450},
                               {NSEventTypeLeftMouseDragged, 400, kScreenHeight - 450},
                               {NSEventTypeLeftMouseUp, 400, kScreenHeight - 450}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pointing[i].type, expected[i].type) << i;
    EXPECT_EQ(pointing[i].window, window_) << i;
    EXPECT_DOUBLE_EQ(pointing[i].location.x, expected[i].x) << i;
    EXPECT_DOUBLE_EQ(pointing[i].location.y, expected[i].y) << i;
    EXPECT_EQ(pointing[i].buttonNumber, 0) << i;
  }
  EXPECT_EQ(pointing[0].clickCount, 1);
}

}  // namespace
}  // namespace lp::test

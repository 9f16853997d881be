// The shared clock in the frame loop ("net.morvane.lw.link"): render time
// on the session's count, beat, phase and tempo in the script's context, a
// pause shifting only the player's offset; and without the option, no beat.
// The clock is swapped for one off the network, so that no other Link peer
// on the machine plays a part.
#include <memory>

#include "controller/link_clock.h"
#include "platform/foundation/ns_number.h"
#include "tests/unit/controller/controller_fixture.h"

namespace lp::test {
namespace {

// Hands on what the script's context holds of the clock; -1 where it holds
// nothing.
Ref<NSMutableDictionary> beatComposition() {
  return scriptComposition(
      "function main(inputs, context)\n"
      "  return { time = context.time, beat = context.beat or -1, phase = context.phase or -1,\n"
      "           tempo = context.tempo or -1 }\n"
      "end\n",
      {}, {{"time", "number"}, {"beat", "number"}, {"phase", "number"}, {"tempo", "number"}}, false);
}

TEST_F(ControllerTest, WithLinkTheRenderTimeIsTheSharedClocksAndAPauseShiftsOnlyItsOffset) {
  auto stub = beatComposition();
  setOption(stub, "net.morvane.lw.link", kCFBooleanTrue);
  setOption(stub, "net.morvane.lw.linkTempo", NSNumber::numberWithDouble(90.0));
  setOption(stub, "net.morvane.lw.linkQuantum", NSNumber::numberWithDouble(3.0));
  RunnerController* player = play(stub);
  ASSERT_TRUE(player);
  ASSERT_TRUE(player->linkClock) << "the option makes the shared clock";
  EXPECT_EQ(player->linkClock->settings().tempo, 90.0);
  EXPECT_EQ(player->linkClock->settings().quantum, 3.0);
  settle();
  stopLink();
  // A session of its own, so that no peer on the network plays a part.
  player->linkClock = std::make_unique<controller::LinkClock>(player->linkClock->settings(), /*network=*/false);
  player->linkOffset = 0.0;
  restartClock();

  struct Expected {
    double time, beat, phase;
  };
  const auto check = [&](const char* what, Expected e) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(numberOutput("time"), e.time, 1e-5);
    EXPECT_NEAR(numberOutput("beat"), e.beat, 1e-5);
    EXPECT_NEAR(numberOutput("phase"), e.phase, 1e-5);
    EXPECT_EQ(numberOutput("tempo"), 90.0);
  };
  // Alone, the session counts from the first frame: 1.5 beats a second.
  renderFrame(stamp(2000));
  check("first frame", {0.0, 0.0, 0.0});
  renderFrame(stamp(4500));
  check("2.5 s on", {2.5, 3.75, 0.75});
  // Paused for 7 s: render time resumes where it stopped, the beats ran on.
  player->pauseRecord(stamp(5000));
  player->resumeShift(stamp(12000));
  EXPECT_NEAR(player->linkOffset, 7.0, 1e-5);
  renderFrame(stamp(13000));
  check("after the pause", {4.0, 16.5, 1.5});
  // A frame stamped before the clock's beginning renders at 0.
  renderFrame(stamp(1000));
  EXPECT_EQ(numberOutput("time"), 0.0);
}

TEST_F(ControllerTest, WithoutLinkTheCompositionGetsNoBeat) {
  RunnerController* player = play(beatComposition());
  ASSERT_TRUE(player);
  EXPECT_FALSE(player->linkClock);
  settle();
  stopLink();
  restartClock();
  renderFrame(stamp(2000));
  renderFrame(stamp(2500));
  EXPECT_DOUBLE_EQ(numberOutput("time"), 0.5);
  EXPECT_EQ(numberOutput("beat"), -1.0);
  EXPECT_EQ(numberOutput("tempo"), -1.0);
}

}  // namespace
}  // namespace lp::test

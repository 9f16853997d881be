// The shared clock between peers of one Link session on this machine: two
// of the player's clocks, each its own Link peer on the network, and a
// third, plain Link peer on another clock (Link's own), which changes the
// tempo halfway. Every reading is taken for one instant on both clocks, so
// the checks hold however late the test's thread runs.
#include <gtest/gtest.h>

#include <ableton/Link.hpp>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "controller/link_clock.h"
#include "platform/video/cv_time_stamp.h"
#include "platform/video/display_clock.h"

namespace lp::test {
namespace {

using lp::controller::LinkClock;
using namespace std::chrono_literals;

constexpr double kCountQuantum = 2147483648.0;  // the count's quantum, as the clock reads it

// Polls `done` every 5 ms for up to `limit`.
template <typename Done>
bool waitFor(Done done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class LinkClockTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lp::setDisplayClock(lp::makeSystemDisplayClock()); }
};

struct Sample {
  double micros;
  LinkClock::Reading a, b;
  double thirdCount;
  double thirdTempo;
};

TEST_F(LinkClockTest, TwoPeersAgreeAndFollowATempoChangeByAThird) {
  ableton::Link third(120.0);
  third.enable(true);
  LinkClock a({120.0, 4.0}), b({120.0, 4.0});
  // Two plain peers that never meet say that this machine's network lets
  // no Link peer find another: nothing of the player's is at fault.
  if (!waitFor([&] { return third.numPeers() >= 1; }, 3000ms)) {
    GTEST_SKIP() << "no Link peer finds another here (UDP multicast on 224.76.78.75:20808 does not pass)";
  }
  ASSERT_TRUE(waitFor([&] { return a.peers() >= 2 && b.peers() >= 2 && third.numPeers() >= 2; }, 3000ms))
      << "peers: " << a.peers() << ", " << b.peers() << ", " << third.numPeers();

  std::vector<Sample> samples;
  const std::int64_t begin = a.nowMicros();
  bool changed = false;
  std::int64_t changedAt = 0;
  for (;;) {
    const std::int64_t now = a.nowMicros();
    if (now - begin > 5'000'000) break;
    // Link's own clock is another axis; both are read side by side.
    const auto thirdNow = third.clock().micros();
    const auto thirdState = third.captureAppSessionState();
    Sample s{static_cast<double>(now), a.at(now), b.at(now), thirdState.phaseAtTime(thirdNow, kCountQuantum),
             thirdState.tempo()};
    samples.push_back(s);
    if (!changed && now - begin > 2'000'000) {
      auto state = third.captureAppSessionState();
      state.setTempo(150.0, third.clock().micros());
      third.commitAppSessionState(state);
      changed = true;
      changedAt = now;
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(samples.size(), 50u);

  std::int64_t followedAt = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    // Between the moments the two hear of the change their tempos differ,
    // and so, by the change's travel time, do their counts; whenever they
    // hold the same session they agree.
    const double at = (s.micros - begin) / 1e6;
    if (s.a.tempo == s.b.tempo) {
      EXPECT_NEAR(s.a.seconds, s.b.seconds, 0.002) << "at " << at << " s";
    }
    if (s.a.tempo == s.b.tempo && s.a.tempo == 150.0 && followedAt == 0)
      followedAt = static_cast<std::int64_t>(s.micros);
    // The third peer counts the same beats, on its own clock.
    if (s.a.tempo == s.thirdTempo) {
      EXPECT_NEAR(s.a.beat, s.thirdCount, 0.004) << "at " << at << " s";
    }
    EXPECT_GE(s.a.phase, 0.0);
    EXPECT_LT(s.a.phase, 4.0);
    EXPECT_NEAR(std::fmod(s.a.beat, 4.0), s.a.phase, 1e-6);
    if (i == 0) continue;
    // Render time runs with the beats at the reference tempo, and a tempo
    // change bends it without a jump, but for the step of the change's
    // travel time (Link sends at most every 50 ms) times a quarter.
    const Sample& p = samples[i - 1];
    const double dt = (s.micros - p.micros) / 1e6;
    const double step = s.a.seconds - p.a.seconds;
    EXPECT_GE(step, dt * std::min(p.a.tempo, s.a.tempo) / 120.0 - 0.05) << "at " << at << " s";
    EXPECT_LE(step, dt * std::max(p.a.tempo, s.a.tempo) / 120.0 + 0.05) << "at " << at << " s";
  }
  ASSERT_NE(followedAt, 0) << "the tempo change never reached both";
  EXPECT_LT(followedAt - changedAt, 500'000) << "the change took " << (followedAt - changedAt) / 1000 << " ms";

  // Before the change render time runs one second a second, after it at
  // 150 / 120 of that.
  const auto rate = [&](double from, double to) {
    const Sample* first = nullptr;
    const Sample* last = nullptr;
    for (const Sample& s : samples) {
      const double at = (s.micros - begin) / 1e6;
      if (at >= from && !first) first = &s;
      if (at <= to) last = &s;
    }
    return (last->a.seconds - first->a.seconds) / ((last->micros - first->micros) / 1e6);
  };
  EXPECT_NEAR(rate(0.0, 1.9), 1.0, 0.002);
  EXPECT_NEAR(rate(3.0, 4.9), 1.25, 0.002);
}

// A clock off the network is a session of its own: beat 0 where it is
// begun, tempo the reference, and render time at that tempo in seconds.
TEST_F(LinkClockTest, AClockAloneCountsFromWhereItBegins) {
  LinkClock clock({90.0, 3.0}, /*network=*/false);
  const std::int64_t start = clock.nowMicros() + 1'000'000;
  clock.beginAt(start);
  const LinkClock::Reading atStart = clock.at(start);
  EXPECT_NEAR(atStart.seconds, 0.0, 1e-6);
  EXPECT_NEAR(atStart.beat, 0.0, 1e-6);
  EXPECT_DOUBLE_EQ(atStart.tempo, 90.0);
  const LinkClock::Reading later = clock.at(start + 2'500'000);
  EXPECT_NEAR(later.seconds, 2.5, 1e-5);
  EXPECT_NEAR(later.beat, 2.5 * 90.0 / 60.0, 1e-5);
  EXPECT_NEAR(later.phase, std::fmod(2.5 * 1.5, 3.0), 1e-5);
  // Before beat 0 the count is below 0, not near the count's quantum.
  EXPECT_NEAR(clock.at(start - 1'000'000).seconds, -1.0, 1e-5);

  // A stamp's video time is an instant on the clock; without one, now.
  CVTimeStamp stamp{};
  stamp.videoTimeScale = 1000;
  stamp.videoTime = 2500;
  stamp.flags = kCVTimeStampVideoTimeValid;
  EXPECT_EQ(clock.micros(&stamp), 2'500'000);
  stamp.flags = 0;
  const std::int64_t before = clock.nowMicros();
  const std::int64_t now = clock.micros(&stamp);
  EXPECT_GE(now, before);
  EXPECT_LE(now, clock.nowMicros());
}

}  // namespace
}  // namespace lp::test

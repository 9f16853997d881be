// The packed player with the shared clock on, in a real X session, beside a
// Link peer of the test's own that began its session first: the player
// joins that session, renders on its beat count, follows the peer's tempo
// change, and leaves the session as it quits rather than falling silent.
//
// The composition records every frame (render time, beat, tempo) in a
// preference, which the player writes to its defaults file at the end.
#include <gtest/gtest.h>

#include <ableton/Link.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/player/saved_preference.h"
#include "tests/integration/sdl/x_session.h"

extern char** environ;

namespace lp::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIdentifier = "net.morvane.test.link";
constexpr const char* kName = "Linked";
constexpr double kCountQuantum = 2147483648.0;

constexpr const char* kRecorder = R"(
local log = ""
function main(inputs, context)
  log = log .. string.format("%.6f:%.6f:%.2f ", context.time, context.beat or -1, context.tempo or -1)
  return { _protocolOutput_NSApplication = { applicationPreferences = { log = log } } }
end
)";

struct Frame {
  double time = 0, beat = 0, tempo = 0;
};

class PlayerLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binary = std::getenv("LUMENPLAY_BINARY_DIR");
    ASSERT_TRUE(binary) << "ctest hands the build folder over";
    binary_ = binary;
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "wmctrl"}) {
      if (!haveProgram(tool)) GTEST_SKIP() << tool << " is missing (scripts/install-deps installs it)";
    }
    // The test's session counts from beat 1000, far from where a player's
    // own session begins, and is the older (by half a second at least,
    // below), so the player joins it.
    peer_.enable(true);
    auto state = peer_.captureAppSessionState();
    state.requestBeatAtTime(1000.0, peer_.clock().micros(), kCountQuantum);
    peer_.commitAppSessionState(state);
    enabled_ = std::chrono::steady_clock::now();
    root_ = fs::temp_directory_path() / ("lp-player-link-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    session_ = std::make_unique<XSession>(std::vector<std::string>{"1024x768x24"});
    if (!session_->ok()) GTEST_SKIP() << "no X session: " << session_->error();
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("LUMENPLAY_BACKEND", "sdl", 1);
  }

  void TearDown() override {
    if (player_ > 0) {
      ::kill(player_, SIGKILL);
      ::waitpid(player_, nullptr, 0);
    }
    session_.reset();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  double count() { return peer_.captureAppSessionState().phaseAtTime(peer_.clock().micros(), kCountQuantum); }

  std::vector<Frame> frames() const {
    std::vector<Frame> out;
    std::istringstream words(savedPreference(root_ / "config", kIdentifier, "log"));
    std::string word;
    while (words >> word) {
      Frame f;
      if (std::sscanf(word.c_str(), "%lf:%lf:%lf", &f.time, &f.beat, &f.tempo) == 3) out.push_back(f);
    }
    return out;
  }

  std::string binary_;
  fs::path root_;
  std::unique_ptr<XSession> session_;
  ableton::Link peer_{120.0};
  std::chrono::steady_clock::time_point enabled_;
  pid_t player_ = -1;
};

TEST_F(PlayerLinkTest, ThePlayerJoinsTheSessionFollowsItsTempoAndLeavesWhenItQuits) {
  std::ofstream(root_ / "linked.lua") << kRecorder;
  const std::string command =
      "'" + binary_ + "/bin/lwpack' '" + (root_ / "linked.lua").string() + "' -o '" + (root_ / "Linked.app").string() +
      "' --protocol --force --player '" + binary_ + "/bin/lumenplay' --name " + kName +
      " --info-string CFBundleIdentifier=" + kIdentifier +
      " --set net.morvane.lw.link=true --set net.morvane.lw.closable=true --set net.morvane.lw.width=160" +
      " --set net.morvane.lw.height=120 >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string program = (root_ / "Linked.app" / "Contents" / "Linux" / kName).string();
  // Link lets the older session win when two are more than 0.5 s apart.
  std::this_thread::sleep_until(enabled_ + std::chrono::milliseconds(600));
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  ASSERT_EQ(posix_spawn(&player_, argv[0], nullptr, nullptr, argv, environ), 0);

  if (!pollUntil(15, [&] { return peer_.numPeers() >= 1; })) {
    // Two plain peers that cannot meet say the machine's network is at fault.
    ableton::Link probe(120.0);
    probe.enable(true);
    if (!pollUntil(3, [&] { return probe.numPeers() >= 1; })) {
      GTEST_SKIP() << "no Link peer finds another here (UDP multicast on 224.76.78.75:20808 does not pass)";
    }
    FAIL() << "the player never joined the test's Link session";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  auto state = peer_.captureAppSessionState();
  const auto changedAt = peer_.clock().micros();
  const double changedBeat = state.phaseAtTime(changedAt, kCountQuantum);
  state.setTempo(150.0, changedAt);
  peer_.commitAppSessionState(state);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));

  std::string window;
  pollUntil(15, [&] {
    window = run("xdotool search --onlyvisible --name '^" + std::string(kName) + "$' 2>/dev/null | head -n 1");
    return !window.empty();
  });
  ASSERT_FALSE(window.empty()) << "the player's window never showed";
  run("wmctrl -i -c " + window);
  int status = 0;
  ASSERT_TRUE(pollUntil(10, [&] { return ::waitpid(player_, &status, WNOHANG) == player_; }))
      << "closing the window did not end the player";
  player_ = -1;
  const double endedBeat = count();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the player ended with status " << status;
  // Link forgets a silent peer only after 5 s; a peer that says goodbye is
  // gone at once.
  EXPECT_TRUE(pollUntil(2, [&] { return peer_.numPeers() == 0; })) << "the player did not leave the session";

  const std::vector<Frame> log = frames();
  ASSERT_GT(log.size(), 10u);
  int switched = -1;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const Frame& f = log[i];
    // Render time is the beat count in seconds at 120 beats a minute.
    EXPECT_NEAR(f.time, f.beat / 2.0, 1e-4) << "frame " << i;
    EXPECT_TRUE(f.tempo == 120.0 || f.tempo == 150.0) << "frame " << i << ": " << f.tempo;
    if (switched < 0 && f.tempo == 150.0) switched = static_cast<int>(i);
  }
  ASSERT_GT(switched, 0) << "the player never followed the tempo change";
  // The player counts the test's beats: the change reached it at the beat
  // it was made at, give or take its travel and a frame or two.
  EXPECT_GT(changedBeat, 1000.0);
  EXPECT_GE(log[switched].beat, changedBeat - 0.05);
  EXPECT_LE(log[switched].beat, changedBeat + 1.5);
  // It counted on until its last frame, at quitting, before it ended.
  EXPECT_GT(log.back().beat, log[switched].beat);
  EXPECT_LE(log.back().beat, endedBeat);
}

}  // namespace
}  // namespace lp::test

// The packed player in a real X session (Xvfb and openbox): the render time
// and the window state a composition sees stay true while the user moves
// its window, takes the focus away and back, raises it while it is paused
// and closes it, and while the composition animates its own window.
//
// The composition records every frame: its render time and the one-shot
// keys it was given, in a preference that the player writes to the
// defaults file (half a second after each change, and at the end).
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/integration/player/saved_preference.h"
#include "tests/integration/sdl/x_session.h"

extern char** environ;

namespace lp::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIdentifier = "net.morvane.test.clock";
constexpr const char* kName = "Clock";
constexpr double kPeriod = 1.0 / 60.0;

// Every frame as "time:key:key"; frames are separated by spaces. A script
// that sets `steer` to a function hands its window output on from it; the
// first frame that asks for a window frame is marked "request".
constexpr const char* kRecorder = R"(
local KEYS = { "applicationWillHide", "applicationDidHide", "applicationWillUnhide", "applicationDidUnhide",
  "applicationWillBecomeActive", "applicationDidBecomeActive", "applicationWillResignActive",
  "applicationDidResignActive", "applicationWillTerminate", "windowWillMove", "windowDidMove", "windowWillResize",
  "windowDidResize", "windowDidBecomeKey", "windowDidBecomeMain", "windowDidResignKey", "windowDidResignMain",
  "windowWillMiniaturize", "windowDidMiniaturize", "windowDidExpose", "windowDidChangeScreen", "windowWillClose" }
local log, published, second, requested = "", "", -1, false
function main(inputs, context)
  local app = inputs._protocolInput_NSApplication or {}
  local win = inputs._protocolInput_NSWindow or {}
  local frame = string.format("%.4f", context.time)
  for _, k in ipairs(KEYS) do
    if app[k] or win[k] then frame = frame .. ":" .. k end
  end
  local window = steer and steer(context.time, win) or nil
  if window and window.windowFrame and not requested then
    requested = true
    frame = frame .. ":request"
  end
  if win.windowDidMove then frame = frame .. ":x=" .. string.format("%.0f", win.windowXPosition) end
  log = log .. frame .. " "
  -- The defaults are written once they stop changing for half a second:
  -- the log is handed on with every event and once a second.
  if frame:find(":") or math.floor(context.time) ~= second then
    second = math.floor(context.time)
    published = log
  end
  return { _protocolOutput_NSWindow = window,
           _protocolOutput_NSApplication = { applicationPreferences = { log = published } } }
end
)";

struct Frame {
  double time = 0;
  std::vector<std::string> keys;
  bool has(const std::string& key) const {
    for (const std::string& k : keys) {
      if (k == key) return true;
    }
    return false;
  }
};

std::vector<Frame> parse(const std::string& log) {
  std::vector<Frame> frames;
  std::istringstream words(log);
  std::string word;
  while (words >> word) {
    Frame f;
    std::istringstream parts(word);
    std::string part;
    std::getline(parts, part, ':');
    f.time = std::strtod(part.c_str(), nullptr);
    while (std::getline(parts, part, ':')) f.keys.push_back(part);
    frames.push_back(std::move(f));
  }
  return frames;
}

// The index of the first frame at or after `from` with `key`, or -1.
int find(const std::vector<Frame>& frames, const std::string& key, int from = 0) {
  for (int i = std::max(from, 0); i < static_cast<int>(frames.size()); ++i) {
    if (frames[i].has(key)) return i;
  }
  return -1;
}

std::string describe(const std::vector<Frame>& frames, int from, int to) {
  std::string out;
  for (int i = std::max(from, 0); i < std::min(to, static_cast<int>(frames.size())); ++i) {
    out += std::to_string(frames[i].time);
    for (const std::string& k : frames[i].keys) out += ":" + k;
    out += " ";
  }
  return out;
}

// The render time never steps back by more than two refresh periods.
void expectNoStepBack(const std::vector<Frame>& frames) {
  for (std::size_t i = 1; i < frames.size(); ++i) {
    EXPECT_GE(frames[i].time, frames[i - 1].time - 2 * kPeriod)
        << "frame " << i << ": " << describe(frames, static_cast<int>(i) - 3, static_cast<int>(i) + 3);
  }
}

class PlayerClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binary = std::getenv("LUMENPLAY_BINARY_DIR");
    ASSERT_TRUE(binary) << "ctest hands the build folder over";
    binary_ = binary;
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "wmctrl", "xwininfo", "xmessage"}) {
      if (!haveProgram(tool)) GTEST_SKIP() << tool << " is missing (scripts/install-deps installs it)";
    }
    root_ = fs::temp_directory_path() / ("lp-player-clock-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    session_ = std::make_unique<XSession>(std::vector<std::string>{"1024x768x24"});
    if (!session_->ok()) GTEST_SKIP() << "no X session: " << session_->error();
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("LUMENPLAY_BACKEND", "sdl", 1);
  }

  void TearDown() override {
    for (pid_t pid : {player_, other_}) {
      if (pid <= 0) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    session_.reset();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  static pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
    return pid;
  }

  static unsigned long waitForWindow(const std::string& name, double seconds, bool byClass = false) {
    unsigned long window = 0;
    pollUntil(seconds, [&] {
      const std::string out = run(std::string("xdotool search --onlyvisible ") + (byClass ? "--classname" : "--name") +
                                  " '^" + name + "$' 2>/dev/null | head -n 1");
      window = out.empty() ? 0 : std::stoul(out);
      return window != 0;
    });
    return window;
  }

  // Packs the recorder after `prelude` (Lua that may define `steer`) and
  // starts it; the X id of its window once it shows, else 0.
  unsigned long play(const std::string& prelude, const std::string& options = "") {
    std::ofstream(root_ / "clock.lua") << prelude << kRecorder;
    const std::string command =
        "'" + binary_ + "/bin/lwpack' '" + (root_ / "clock.lua").string() + "' -o '" + (root_ / "Clock.app").string() +
        "' --protocol --force --player '" + binary_ + "/bin/lumenplay' --name " + kName +
        " --info-string CFBundleIdentifier=" + kIdentifier + " --set net.morvane.lw.closable=true" +
        " --set net.morvane.lw.width=320 --set net.morvane.lw.height=240 " + options + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << "lwpack failed: " << command;
      return 0;
    }
    player_ = spawn({(root_ / "Clock.app" / "Contents" / "Linux" / kName).string()});
    return waitForWindow(kName, 15);
  }

  // Another application's window, which takes the focus when it maps.
  // xmessage now and then never maps its window; a fresh one does.
  unsigned long showOther() {
    unsigned long other = 0;
    for (int attempt = 0; attempt < 3 && other == 0; ++attempt) {
      if (other_ > 0) {
        ::kill(other_, SIGKILL);
        ::waitpid(other_, nullptr, 0);
      }
      other_ = spawn({"xmessage", "-name", "lp-other", "-geometry", "600x500+0+0", "another application"});
      other = waitForWindow("lp-other", 8, true);
    }
    return other;
  }

  std::vector<Frame> frames() const { return parse(savedPreference(root_ / "config", kIdentifier, "log")); }
  // Waits until the recorded frames show `key` after frame `from`; its index.
  int waitForKey(const std::string& key, int from = 0, double seconds = 6) {
    int at = -1;
    pollUntil(seconds, [&] { return (at = find(frames(), key, from)) >= 0; });
    return at;
  }

  // Closes the window as the user does; the frames once the player ended.
  std::vector<Frame> closeAndCollect(unsigned long window) {
    run("wmctrl -i -c " + std::to_string(window));
    int status = 0;
    const bool ended = pollUntil(10, [&] { return ::waitpid(player_, &status, WNOHANG) == player_; });
    EXPECT_TRUE(ended) << "closing the window did not end the player";
    if (ended) player_ = -1;
    return frames();
  }

  std::string binary_;
  fs::path root_;
  std::unique_ptr<XSession> session_;
  pid_t player_ = -1;
  pid_t other_ = -1;
};

// The user moves the window, takes the focus away and brings it back (the
// raise exposes the window while it is still paused), then closes it. With
// the loop paused while unfocused, the time spent away is left out.
TEST_F(PlayerClockTest, TheRenderTimeStaysTrueAcrossMovesFocusAndClosing) {
  const unsigned long window = play("", "--set net.morvane.lw.pauseWhenUnfocused=true");
  ASSERT_NE(window, 0u) << "the player's window never showed";
  // Placing the window as it is first shown is no move.
  ASSERT_TRUE(pollUntil(5, [&] { return !frames().empty() && frames().back().time > 1.0; }));
  const std::vector<Frame> startUp = frames();
  EXPECT_EQ(find(startUp, "windowWillMove"), -1) << describe(startUp, 0, 60);
  EXPECT_EQ(find(startUp, "windowDidMove"), -1) << describe(startUp, 0, 60);
  run("xdotool windowactivate --sync " + std::to_string(window) + " 2>/dev/null");
  ASSERT_GE(waitForKey("applicationDidBecomeActive"), 0) << describe(frames(), 0, 40);

  run("xdotool windowmove " + std::to_string(window) + " 300 200");
  const int moved = waitForKey("windowDidMove");
  ASSERT_GE(moved, 0) << "the move never reached the composition";

  // Away: the other window covers this one and takes the focus.
  const unsigned long other = showOther();
  ASSERT_NE(other, 0u) << "the other application's window never showed";
  const int away = waitForKey("applicationDidResignActive", moved);
  ASSERT_GE(away, 0) << describe(frames(), moved, moved + 40);
  ::sleep(2);
  // Back: raising the window exposes it before the focus arrives.
  run("xdotool windowactivate --sync " + std::to_string(window) + " 2>/dev/null");
  const int back = waitForKey("applicationDidBecomeActive", away + 1);
  ASSERT_GE(back, 0) << describe(frames(), away, away + 40);
  ASSERT_TRUE(pollUntil(5, [&] { return static_cast<int>(frames().size()) > back + 30; }));

  const std::vector<Frame> seen = closeAndCollect(window);
  SCOPED_TRACE("around the return: " + describe(seen, away - 2, back + 4));
  expectNoStepBack(seen);
  // Paused: no frame between the deactivation's last frame and the return,
  // and the return continues from the paused time.
  const int pausedAt = find(seen, "applicationWillResignActive", moved);
  ASSERT_GE(pausedAt, 0);
  const int returned = find(seen, "applicationDidResignActive", pausedAt) + 1;
  ASSERT_GT(returned, 0);
  ASSERT_LT(returned, static_cast<int>(seen.size()));
  EXPECT_NEAR(seen[returned].time, seen[pausedAt].time, kPeriod);
  for (int i = returned; i + 1 < static_cast<int>(seen.size()); ++i) {
    EXPECT_LT(seen[i + 1].time - seen[i].time, 0.5) << "a jump at frame " << i << ": " << describe(seen, i - 2, i + 3);
  }
  // The last frame of a closed window is at or after the one before it.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_TRUE(seen.back().has("applicationWillTerminate")) << describe(seen, seen.size() - 4, seen.size());
  EXPECT_GE(seen.back().time, seen[seen.size() - 2].time);
  EXPECT_GT(seen.back().time, 1.0);
}

// A frame animated there, asked for on every frame, gets there within a
// quarter of a second: a request for the frame it already heads to does not
// start it again.
TEST_F(PlayerClockTest, AnAnimatedFrameAskedForOnEveryFrameSettles) {
  const unsigned long window = play(R"(
local target
function steer(time, win)
  if time < 2 or not win.windowXPosition then return nil end
  if not target then
    target = { x = math.floor(win.windowXPosition) + 200, y = math.floor(win.windowYPosition),
               w = math.floor(win.windowWidth), h = math.floor(win.windowHeight), animate = true }
  end
  return { windowFrame = target }
end
)");
  ASSERT_NE(window, 0u) << "the player's window never showed";
  const std::optional<XGeometry> before = xwininfo(window);
  ASSERT_TRUE(before);
  // Settled: the defaults are written once the moves have stopped.
  EXPECT_TRUE(pollUntil(8, [&] { return !frames().empty() && frames().back().time > 3.5; }));
  const std::optional<XGeometry> after = xwininfo(window);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->x, before->x + 200);
  EXPECT_EQ(after->y, before->y);

  const std::vector<Frame> seen = closeAndCollect(window);
  const int requested = find(seen, "request");
  ASSERT_GE(requested, 0);
  int lastMove = -1, moves = 0;
  for (int i = requested; i < static_cast<int>(seen.size()); ++i) {
    if (seen[i].has("windowDidMove")) {
      lastMove = i;
      ++moves;
    }
  }
  SCOPED_TRACE(describe(seen, requested, lastMove + 2));
  ASSERT_GE(lastMove, 0) << "the window never moved";
  EXPECT_LE(seen[lastMove].time - seen[requested].time, 0.25);
  EXPECT_LE(moves, 20);
  expectNoStepBack(seen);
}

}  // namespace
}  // namespace lp::test

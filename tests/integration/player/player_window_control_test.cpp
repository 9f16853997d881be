// The packed player in a real X session (Xvfb and openbox): a conforming
// composition steers its window and its application through its outputs.
// Each composition is a script packed with lwpack --protocol; what it asks
// for is read back from the X server (window-manager state, geometry,
// titles, the window under the pointer) and from the defaults file the
// process leaves behind.
//
// Compositions that change their outputs over time do so in phases of a few
// seconds of their own clock; each check polls until its phase's state shows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/value_conversions.h"
#include "tests/integration/sdl/x_session.h"

extern char** environ;

namespace lp::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIdentifier = "net.morvane.test.steerer";
constexpr const char* kName = "Steerer";
constexpr int kScreenWidth = 1024, kScreenHeight = 768;

std::string binary(const char* name) {
  const char* dir = std::getenv("LUMENPLAY_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/bin/" + name;
}

class PlayerWindowControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "xmessage"}) {
      if (!haveProgram(tool)) GTEST_SKIP() << tool << " is missing (scripts/install-deps installs it)";
    }
    if (!fs::exists(binary("lwpack")) || !fs::exists(binary("lumenplay"))) {
      GTEST_SKIP() << "the packager or the player has not been built";
    }
    root_ = fs::temp_directory_path() / ("lp-player-window-control-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    session_ = std::make_unique<XSession>(
        std::vector<std::string>{std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24"});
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

  // Packs the script as Steerer.app (borderless when asked) and starts it;
  // the X id of its window once one of that title shows, else 0.
  unsigned long play(const std::string& script, bool borderless = false) {
    std::ofstream(root_ / "steerer.lua") << script;
    const std::string command = "'" + binary("lwpack") + "' '" + (root_ / "steerer.lua").string() + "' -o '" +
                                (root_ / "Steerer.app").string() + "' --protocol --force --player '" +
                                binary("lumenplay") + "' --name " + kName +
                                " --info-string CFBundleIdentifier=" + kIdentifier +
                                (borderless ? " --set net.morvane.lw.borderless=true" : "") +
                                " --set net.morvane.lw.width=320 --set net.morvane.lw.height=240 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << "lwpack failed: " << command;
      return 0;
    }
    const std::string executable = (root_ / "Steerer.app" / "Contents" / "Linux" / kName).string();
    player_ = spawn({executable});
    return waitForWindow(kName);
  }

  static pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
    return pid;
  }

  // The first shown window of this title (or, with byClass, this instance name).
  static unsigned long waitForWindow(const std::string& title, double seconds = 15, bool byClass = false) {
    unsigned long window = 0;
    pollUntil(seconds, [&] {
      const std::string out = run(std::string("xdotool search --onlyvisible ") + (byClass ? "--classname" : "--name") +
                                  " '^" + title + "$' 2>/dev/null | head -n 1");
      window = out.empty() ? 0 : std::stoul(out);
      return window != 0;
    });
    return window;
  }

  // The player's wait status once it has ended by itself, or nothing.
  std::optional<int> ended(double seconds) {
    std::optional<int> status;
    pollUntil(seconds, [&] {
      int s = 0;
      if (::waitpid(player_, &s, WNOHANG) == player_) status = s;
      return status.has_value();
    });
    if (status) player_ = -1;
    return status;
  }

  std::string preference(const char* key) const {
    const Ref<NSData> data = NSData::dataWithContentsOfFile(
        NSString::create((root_ / "config" / (std::string(kIdentifier) + ".plist")).string()));
    if (!data) return "(no defaults file)";
    const Ref<NSObject> plist =
        NSPropertyListSerialization::propertyListFromData(data, NSPropertyListImmutable, nullptr, nullptr);
    const auto* prefs = lp::as<NSDictionary>(plist.get());
    const auto* value = prefs ? lp::as<NSString>(prefs->objectForKey(key)) : nullptr;
    return value ? value->str() : "(absent)";
  }

  static bool hasState(unsigned long window, const char* state) {
    return xprop(window, "_NET_WM_STATE").find(state) != std::string::npos;
  }

  // The content rectangle in X's top-left coordinates.
  static bool contentIs(unsigned long window, int x, int y, int width, int height) {
    const std::optional<XGeometry> g = xwininfo(window);
    return g && g->x == x && g->y == y && g->width == width && g->height == height;
  }
  static std::string describe(unsigned long window) {
    const std::optional<XGeometry> g = xwininfo(window);
    if (!g) return "(no geometry)";
    return std::to_string(g->x) + "," + std::to_string(g->y) + " " + std::to_string(g->width) + "x" +
           std::to_string(g->height) + " state " + xprop(window, "_NET_WM_STATE");
  }

  fs::path root_;
  std::unique_ptr<XSession> session_;
  pid_t player_ = -1;
  pid_t other_ = -1;
};

TEST_F(PlayerWindowControlTest, LevelTitleAndMousePassThroughReachTheServer) {
  // Another application's window below, where the player's window goes.
  // xmessage now and then never maps its window on a server that has just
  // started; a fresh one does.
  unsigned long below = 0;
  for (int attempt = 0; attempt < 3 && below == 0; ++attempt) {
    if (other_ > 0) {
      ::kill(other_, SIGKILL);
      ::waitpid(other_, nullptr, 0);
    }
    other_ = spawn({"xmessage", "-name", "lp-below", "-geometry", "300x200+100+100", "below"});
    below = waitForWindow("lp-below", 8, true);
  }
  ASSERT_NE(below, 0u) << "the other application's window never showed";

  const unsigned long window = play(R"(
function main(inputs, context)
  local passThrough = context.time >= 3
  return { clearColor = color(0, 0.5, 0, 1),
           _protocolOutput_NSWindow = { windowLevel = 2, windowTitle = "Steered",
             windowFrame = { x = 50, y = 768 - 50 - 300, w = 400, h = 300 },
             windowIgnoresMouseEvents = passThrough } }
end
)",
                                    true);
  ASSERT_NE(window, 0u) << "the player's window never showed";
  EXPECT_TRUE(pollUntil(5, [&] { return contentIs(window, 50, 50, 400, 300); })) << describe(window);
  EXPECT_TRUE(pollUntil(5, [&] { return hasState(window, "_NET_WM_STATE_ABOVE"); })) << describe(window);
  EXPECT_EQ(waitForWindow(kName, 1), window) << "a borderless window keeps the application's title";

  // While the window takes the mouse, the pointer over it is over it; once
  // it lets the mouse through, the other window is under the pointer. The
  // server answers with the window manager's frame around a client.
  auto underPointer = [](unsigned long client) {
    const std::string out = run("xdotool mousemove 250 200 getmouselocation --shell 2>/dev/null | grep WINDOW=");
    if (out.size() <= 7) return false;
    const unsigned long top = std::stoul(out.substr(7));
    if (top == client) return true;
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx ", client);
    return run("xwininfo -tree -id " + std::to_string(top) + " 2>/dev/null").find(id) != std::string::npos;
  };
  EXPECT_TRUE(pollUntil(2, [&] { return underPointer(window); })) << "the window does not take the mouse at first";
  EXPECT_TRUE(pollUntil(8, [&] { return underPointer(below); })) << "the mouse never passed through";
  EXPECT_FALSE(underPointer(window));
  EXPECT_TRUE(hasState(window, "_NET_WM_STATE_ABOVE")) << "still above the other window";
}

TEST_F(PlayerWindowControlTest, ABorderedWindowTakesItsTitleAndFrame) {
  const unsigned long window = play(R"(
function main(inputs, context)
  return { _protocolOutput_NSWindow = { windowTitle = "Steered",
                                        windowFrame = { x = 100, y = 200, w = 360, h = 180 } } }
end
)");
  ASSERT_NE(window, 0u);
  const unsigned long steered = waitForWindow("Steered", 10);
  ASSERT_EQ(steered, window) << "the title never changed";
  // The frame's origin is the lower-left corner of the whole window; its
  // height is the content's.
  EXPECT_TRUE(pollUntil(5, [&] { return contentIs(window, 100, kScreenHeight - 200 - 180, 360, 180); }))
      << describe(window);
}

TEST_F(PlayerWindowControlTest, FullScreenIsEnteredAndLeftBothWays) {
  // Phases of three seconds: windowed, covering frame, windowed, the view's
  // full-screen mode at the shielding level, windowed.
  const unsigned long window = play(R"(
function main(inputs, context)
  local phase = math.floor(context.time / 3)
  local out = { windowFrame = { x = 100, y = 100, w = 320, h = 240 } }
  if phase == 1 then out.windowFullscreen = true end
  if phase == 3 then out.windowFullscreen = true; out.windowLevel = 4 end
  if phase >= 4 then out.windowLevel = 1 end
  return { _protocolOutput_NSWindow = out }
end
)",
                                    true);
  ASSERT_NE(window, 0u);
  const int windowedY = kScreenHeight - 100 - 240;
  EXPECT_TRUE(pollUntil(5, [&] { return contentIs(window, 100, windowedY, 320, 240); })) << describe(window);
  // The covering frame: the screen's frame, at the window's own level.
  EXPECT_TRUE(pollUntil(6, [&] { return contentIs(window, 0, 0, kScreenWidth, kScreenHeight); })) << describe(window);
  EXPECT_FALSE(hasState(window, "_NET_WM_STATE_FULLSCREEN")) << describe(window);
  EXPECT_TRUE(pollUntil(6, [&] { return contentIs(window, 100, windowedY, 320, 240); })) << describe(window);
  // The view's own mode: the window manager's full screen.
  EXPECT_TRUE(pollUntil(6, [&] {
    return hasState(window, "_NET_WM_STATE_FULLSCREEN") && contentIs(window, 0, 0, kScreenWidth, kScreenHeight);
  })) << describe(window);
  EXPECT_TRUE(pollUntil(6, [&] {
    return !hasState(window, "_NET_WM_STATE_FULLSCREEN") && contentIs(window, 100, windowedY, 320, 240);
  })) << describe(window);
}

TEST_F(PlayerWindowControlTest, TheCompositionEndsTheApplicationAndItsLastWordIsKept) {
  // Its last frame is the one that tells it the application terminates;
  // what it says there must be in the defaults file when the process is gone.
  const unsigned long window = play(R"(
function main(inputs, context)
  local app = inputs._protocolInput_NSApplication or {}
  local word = app.applicationWillTerminate and "terminating" or "running"
  return { _protocolOutput_NSApplication = { hideMouse = true,
             applicationShouldTerminate = context.time > 1.5,
             applicationPreferences = { lastWord = word } } }
end
)");
  ASSERT_NE(window, 0u);
  const std::optional<int> status = ended(15);
  ASSERT_TRUE(status) << "the player did not end when its composition asked";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
  EXPECT_EQ(preference("lastWord"), "terminating");
}

}  // namespace
}  // namespace lp::test

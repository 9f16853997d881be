// The packaged player in a real X session (Xvfb and openbox, driven with
// xdotool and wmctrl): what the user does to its window reaches the
// composition, and the process ends with its defaults written, whether the
// window is closed or the process is sent SIGTERM.
//
// The composition is a script that appends every application and window
// event it sees to a preference; the preferences it writes are in the
// user-defaults file once the process has ended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

constexpr const char* kIdentifier = "net.morvane.test.recorder";
constexpr const char* kName = "Recorder";

constexpr const char* kRecorder = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>protocols</key><array><string>net.morvane.LumenweaveApplication</string></array>
  <key>rootPatch</key>
  <dict>
    <key>nodes</key>
    <array>
      <dict>
        <key>class</key><string>Lua</string>
        <key>identifier</key><string>script</string>
        <key>source</key><string>
local KEYS = { "applicationWillBecomeActive", "applicationDidBecomeActive", "applicationWillResignActive",
  "applicationDidResignActive", "windowWillMove", "windowDidMove", "windowWillResize", "windowDidResize",
  "windowDidBecomeKey", "windowDidBecomeMain", "windowDidResignKey", "windowDidResignMain", "windowWillMiniaturize",
  "windowDidMiniaturize", "windowDidExpose", "windowDidChangeScreen", "windowWillClose", "applicationWillTerminate" }
local events = ""
function main(inputs, context)
  local app = inputs._protocolInput_NSApplication or {}
  local win = inputs._protocolInput_NSWindow or {}
  for _, k in ipairs(KEYS) do
    if app[k] or win[k] then events = events .. k .. " " end
  end
  return { _protocolOutput_NSApplication = { applicationPreferences = {
    events = events, width = win.windowWidth or -1, height = win.windowHeight or -1 } } }
end
</string>
        <key>inputPorts</key>
        <array>
          <dict><key>key</key><string>_protocolInput_NSApplication</string><key>type</key><string>structure</string></dict>
          <dict><key>key</key><string>_protocolInput_NSWindow</string><key>type</key><string>structure</string></dict>
        </array>
        <key>outputPorts</key>
        <array>
          <dict><key>key</key><string>_protocolOutput_NSApplication</string><key>type</key><string>structure</string></dict>
        </array>
      </dict>
    </array>
    <key>inputs</key>
    <array>
      <dict><key>key</key><string>_protocolInput_NSApplication</string><key>port</key><string>script._protocolInput_NSApplication</string></dict>
      <dict><key>key</key><string>_protocolInput_NSWindow</string><key>port</key><string>script._protocolInput_NSWindow</string></dict>
    </array>
    <key>outputs</key>
    <array>
      <dict><key>key</key><string>_protocolOutput_NSApplication</string><key>port</key><string>script._protocolOutput_NSApplication</string></dict>
    </array>
  </dict>
</dict>
</plist>
)";

// With quiet, the program's output goes nowhere.
pid_t spawn(const std::vector<std::string>& args, bool quiet = false) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The child's wait status, or nothing when it is still running after `seconds`.
std::optional<int> waitFor(pid_t pid, double seconds) {
  std::optional<int> status;
  pollUntil(seconds, [&] {
    int s = 0;
    if (waitpid(pid, &s, WNOHANG) == pid) status = s;
    return status.has_value();
  });
  return status;
}

class PlayerNotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binary = std::getenv("LUMENPLAY_BINARY_DIR");
    ASSERT_TRUE(binary) << "ctest hands the build folder over";
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "wmctrl", "xwininfo", "xmessage"}) {
      if (!haveProgram(tool)) GTEST_SKIP() << tool << " is missing (scripts/install-deps installs it)";
    }
    root_ = fs::temp_directory_path() / ("lp-player-notifications-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    std::ofstream(root_ / "recorder.qtz") << kRecorder;
    const std::string lwpack = std::string(binary) + "/bin/lwpack";
    const std::string command = lwpack + " " + (root_ / "recorder.qtz").string() + " -o " +
                                (root_ / "Recorder.app").string() + " --force --player " + binary +
                                "/bin/lumenplay --name " + kName + " --info-string CFBundleIdentifier=" + kIdentifier +
                                " --set net.morvane.lw.closable=true --set net.morvane.lw.resizable=true"
                                " --set net.morvane.lw.miniaturizable=true >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const auto& entry : fs::directory_iterator(root_ / "Recorder.app" / "Contents" / "Linux")) {
      player_ = entry.path();
    }
    ASSERT_FALSE(player_.empty());

    session_ = std::make_unique<XSession>(std::vector<std::string>{"1280x800x24"});
    if (!session_->ok()) GTEST_SKIP() << "no X session: " << session_->error();
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("LUMENPLAY_BACKEND", "sdl", 1);
  }

  void TearDown() override {
    for (pid_t pid : {pid_, other_}) {
      if (pid <= 0) continue;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    session_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Starts the player; the X id of its window once it is shown.
  unsigned long start() {
    pid_ = spawn({player_.string()});
    EXPECT_GT(pid_, 0);
    unsigned long window = 0;
    pollUntil(10.0, [&] {
      window = std::strtoul(
          run(std::string("xdotool search --onlyvisible --name '^") + kName + "$' 2>/dev/null").c_str(), nullptr, 10);
      return window != 0;
    });
    return window;
  }

  std::optional<int> ended(double seconds = 10.0) {
    std::optional<int> status = waitFor(pid_, seconds);
    if (status) pid_ = -1;
    return status;
  }

  // The preferences the composition left in the defaults file.
  Ref<NSDictionary> preferences() {
    Ref<NSData> data = NSData::dataWithContentsOfFile(
        NSString::create((root_ / "config" / (std::string(kIdentifier) + ".plist")).string()));
    if (!data) return nullptr;
    return lp::as<NSDictionary>(
        NSPropertyListSerialization::propertyListFromData(data, NSPropertyListImmutable, nullptr, nullptr).get());
  }
  std::string events() {
    Ref<NSDictionary> prefs = preferences();
    const auto* text = prefs ? lp::as<NSString>(prefs->objectForKey("events")) : nullptr;
    return text ? text->str() : std::string();
  }

  std::string id(unsigned long window) const { return std::to_string(window); }

  fs::path root_;
  fs::path player_;
  std::unique_ptr<XSession> session_;
  pid_t pid_ = -1;
  pid_t other_ = -1;  // another client that can take the focus
};

// Where each of `words` is found in `text` in this order; false when one is
// missing or out of order.
bool inOrder(const std::string& text, const std::vector<std::string>& words) {
  std::size_t at = 0;
  for (const std::string& w : words) {
    at = text.find(w + " ", at);
    if (at == std::string::npos) return false;
    at += w.size();
  }
  return true;
}

TEST_F(PlayerNotificationsTest, WhatTheUserDoesReachesTheCompositionAndClosingWritesTheDefaults) {
  const unsigned long window = start();
  ASSERT_NE(window, 0u) << "the player's window did not show";

  const std::optional<XGeometry> before = xwininfo(window);
  ASSERT_TRUE(before);
  run("xdotool windowmove " + id(window) + " 100 120");
  ASSERT_TRUE(pollUntil(5.0, [&] {
    auto g = xwininfo(window);
    return g && g->x != before->x && g->y != before->y;
  }));
  run("xdotool windowsize " + id(window) + " 600 400");
  ASSERT_TRUE(pollUntil(5.0, [&] {
    auto g = xwininfo(window);
    return g && g->width == 600 && g->height == 400;
  }));

  // The focus the window manager gives a new window can come late (in a
  // slow build, after the resize): the player is made active before the
  // focus goes away from it, or there is nothing to resign.
  if (!pollUntil(3.0, [&] { return inOrder(events(), {"applicationDidBecomeActive"}); })) {
    run("xdotool windowactivate --sync " + id(window) + " 2>/dev/null");
    ASSERT_TRUE(pollUntil(5.0, [&] { return inOrder(events(), {"applicationDidBecomeActive"}); }));
  }

  // Focus away to another client (one that takes the focus) and back.
  // xmessage now and then never maps its window; a fresh one does.
  unsigned long otherWindow = 0;
  for (int attempt = 0; attempt < 3 && otherWindow == 0; ++attempt) {
    if (other_ > 0) {
      ::kill(other_, SIGKILL);
      ::waitpid(other_, nullptr, 0);
    }
    other_ = spawn({"/usr/bin/env", "xmessage", "-name", "lp-other", "another application"}, true);
    pollUntil(8.0, [&] {
      otherWindow =
          std::strtoul(run("xdotool search --onlyvisible --classname lp-other 2>/dev/null").c_str(), nullptr, 10);
      return otherWindow != 0;
    });
  }
  // Each step waits until the composition has told of it in its
  // preferences (written half a second after a change): focus that goes
  // and comes back within one turn of the event loop is no change at all.
  ASSERT_NE(otherWindow, 0u) << "the other client's window did not show";
  run("xdotool windowactivate --sync " + id(otherWindow) + " 2>/dev/null");
  EXPECT_TRUE(pollUntil(5.0, [&] { return inOrder(events(), {"windowDidResize", "applicationDidResignActive"}); }));
  run("xdotool windowactivate --sync " + id(window) + " 2>/dev/null");
  EXPECT_TRUE(pollUntil(5.0, [&] {
    return inOrder(events(), {"windowDidResize", "applicationDidResignActive", "applicationDidBecomeActive"});
  }));

  run("xdotool windowminimize --sync " + id(window));
  EXPECT_TRUE(pollUntil(5.0, [&] { return inOrder(events(), {"windowDidResize", "windowDidMiniaturize"}); }));
  run("wmctrl -i -a " + id(window));
  EXPECT_TRUE(pollUntil(5.0, [&] { return inOrder(events(), {"windowDidMiniaturize", "windowDidBecomeKey"}); }));

  run("wmctrl -i -c " + id(window));
  const std::optional<int> status = ended();
  ASSERT_TRUE(status) << "closing the window did not end the player";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

  const std::string seen = events();
  SCOPED_TRACE("the composition saw: " + seen);
  // The first activation may come before or after the move: the window
  // manager hands the focus over when it gets to it.
  EXPECT_TRUE(inOrder(seen, {"applicationDidBecomeActive"}));
  EXPECT_TRUE(inOrder(seen, {"windowWillMove", "windowDidMove", "windowWillResize", "windowDidResize"}));
  EXPECT_TRUE(inOrder(
      seen, {"windowDidResize", "applicationWillResignActive", "windowDidResignKey", "applicationDidResignActive",
             "applicationWillBecomeActive", "windowDidBecomeKey", "applicationDidBecomeActive", "windowWillMiniaturize",
             "windowDidMiniaturize", "windowDidBecomeKey"}));
  // The last two frames: the close, then the termination.
  const std::string ending = "windowWillClose applicationWillTerminate ";
  EXPECT_TRUE(seen.size() >= ending.size() && seen.compare(seen.size() - ending.size(), ending.size(), ending) == 0);
  Ref<NSDictionary> prefs = preferences();
  ASSERT_TRUE(prefs);
  EXPECT_EQ(lp::doubleValue(prefs->objectForKey("width")), 600);
  EXPECT_EQ(lp::doubleValue(prefs->objectForKey("height")), 400);
}

TEST_F(PlayerNotificationsTest, SigtermEndsThePlayerThroughItsLastFrame) {
  ASSERT_NE(start(), 0u) << "the player's window did not show";
  // The handlers are in place once the event loop runs, which writes the
  // first frame's preferences; the window shows a little before that.
  ASSERT_TRUE(pollUntil(10, [&] { return preferences() != nullptr; }));
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  const std::optional<int> status = ended();
  ASSERT_TRUE(status) << "SIGTERM did not end the player";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  const std::string seen = events();
  const std::string ending = "applicationWillTerminate ";
  EXPECT_TRUE(seen.size() >= ending.size() && seen.compare(seen.size() - ending.size(), ending.size(), ending) == 0)
      << "the composition saw: " << seen;
}

}  // namespace
}  // namespace lp::test

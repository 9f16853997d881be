// The packed player in a real X session (Xvfb and openbox), fed as a user
// feeds it: the pointer it hands the composition is the server's, from
// the first frame on and outside the window too; keys typed as the focus
// arrives all reach it; and of real XDND drags (lp_xdnd_source, built
// with the tests) only files arrive, decoded, once; a new screen mode
// (under Xorg's dummy driver, whose output can change it) reaches it as a
// new screen list, once; and with no window manager the player takes the
// focus itself.
//
// The composition is a script that keeps what it saw in its preferences,
// which the user defaults write half a second after each change.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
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

constexpr const char* kIdentifier = "net.morvane.test.input";
constexpr const char* kName = "Input";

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
local first, keys, drops, screens, lastScreens = nil, "", "", "", nil
function main(inputs, context)
  local app = inputs._protocolInput_NSApplication or {}
  if app.applicationScreenConfiguration then
    local sizes = {}
    for _, r in ipairs(app.applicationScreenConfiguration) do sizes[#sizes + 1] = string.format("%dx%d", r.w, r.h) end
    local list = table.concat(sizes, ",")
    if list ~= lastScreens then screens, lastScreens = screens .. list .. ";", list end
  end
  local mouse = string.format("%.3f %.3f", context.mouse.x, context.mouse.y)
  first = first or mouse
  local e = context.event
  if e and e.type == 10 and e.characters then keys = keys .. e.characters end
  local files = app.applicationDroppedFiles
  if files then drops = drops .. "[" .. table.concat(files, "|") .. "]" end
  return { _protocolOutput_NSApplication = { applicationPreferences = {
    first = first, mouse = mouse, keys = keys, drops = drops, screens = screens } } }
end
</string>
        <key>inputPorts</key>
        <array>
          <dict><key>key</key><string>_protocolInput_NSApplication</string><key>type</key><string>structure</string></dict>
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
    </array>
    <key>outputs</key>
    <array>
      <dict><key>key</key><string>_protocolOutput_NSApplication</string><key>port</key><string>script._protocolOutput_NSApplication</string></dict>
    </array>
  </dict>
</dict>
</plist>
)";

class PlayerInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binary = std::getenv("LUMENPLAY_BINARY_DIR");
    ASSERT_TRUE(binary) << "ctest hands the build folder over";
    binary_ = binary;
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xwininfo"}) {
      if (!haveProgram(tool)) GTEST_SKIP() << tool << " is missing (scripts/install-deps installs it)";
    }
    root_ = fs::temp_directory_path() / ("lp-player-input-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    std::ofstream(root_ / "input.qtz") << kRecorder;
    // Borderless and centred: the screen's centre is the content's.
    const std::string command = binary_ + "/bin/lwpack " + (root_ / "input.qtz").string() + " -o " +
                                (root_ / "Input.app").string() + " --force --player " + binary_ +
                                "/bin/lumenplay --name " + kName + " --info-string CFBundleIdentifier=" + kIdentifier +
                                " --set net.morvane.lw.borderless=true --set net.morvane.lw.width=400"
                                " --set net.morvane.lw.height=300 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const auto& entry : fs::directory_iterator(root_ / "Input.app" / "Contents" / "Linux")) {
      player_ = entry.path();
    }
    ASSERT_FALSE(player_.empty());
    session_ = makeSession();
    if (!session_->ok()) GTEST_SKIP() << "no X session: " << session_->error();
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("LUMENPLAY_BACKEND", "sdl", 1);
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    session_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  virtual std::unique_ptr<XSession> makeSession() {
    return std::make_unique<XSession>(std::vector<std::string>{"1280x800x24"});
  }

  // Starts the player; the X id of its window once it is shown.
  unsigned long start() {
    std::vector<char*> argv{const_cast<char*>(player_.c_str()), nullptr};
    if (posix_spawn(&pid_, player_.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    EXPECT_GT(pid_, 0);
    unsigned long window = 0;
    pollUntil(10.0, [&] {
      window = std::strtoul(
          run(std::string("xdotool search --onlyvisible --name '^") + kName + "$' 2>/dev/null").c_str(), nullptr, 10);
      return window != 0;
    });
    return window;
  }

  // One preference the composition wrote, "" until it has.
  std::string seen(const char* key) {
    Ref<NSData> data = NSData::dataWithContentsOfFile(
        NSString::create((root_ / "config" / (std::string(kIdentifier) + ".plist")).string()));
    if (!data) return "";
    Ref<NSObject> list =
        NSPropertyListSerialization::propertyListFromData(data, NSPropertyListImmutable, nullptr, nullptr);
    const auto* prefs = lp::as<NSDictionary>(list.get());
    const auto* text = prefs ? lp::as<NSString>(prefs->objectForKey(key)) : nullptr;
    return text ? text->str() : std::string();
  }

  // The normalised pointer the composition saw under `key`.
  std::pair<double, double> pointer(const char* key) {
    double x = -100, y = -100;
    std::sscanf(seen(key).c_str(), "%lf %lf", &x, &y);
    return {x, y};
  }

  std::string binary_;
  fs::path root_;
  fs::path player_;
  std::unique_ptr<XSession> session_;
  pid_t pid_ = -1;
};

TEST_F(PlayerInputTest, ThePointerIsTheServersFromTheFirstFrameAndOutsideTheWindow) {
  run("xdotool mousemove 640 400");
  ASSERT_NE(start(), 0u) << "the player's window did not show";
  ASSERT_TRUE(pollUntil(10.0, [&] { return !seen("first").empty(); }));
  const auto [x, y] = pointer("first");
  EXPECT_NEAR(x, 0.5, 0.005);
  EXPECT_NEAR(y, 0.5, 0.005);
  // Above and left of the window (its content is X (440, 250), 400 x
  // 300): below 0 across, above 1 up.
  run("xdotool mousemove 40 20");
  EXPECT_TRUE(pollUntil(5.0, [&] {
    const auto [ox, oy] = pointer("mouse");
    return std::abs(ox - (40.0 - 440) / 400) < 0.005 && std::abs(oy - (530.0 / 300)) < 0.005;
  })) << seen("mouse");
}

TEST_F(PlayerInputTest, KeysTypedAsTheFocusArrivesAllReachTheComposition) {
  const unsigned long window = start();
  ASSERT_NE(window, 0u) << "the player's window did not show";
  const std::string rootId = run("xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
  ASSERT_FALSE(rootId.empty());
  std::string command = "xdotool";
  for (const char* key : {"a", "b", "c", "d"}) {
    command += " windowfocus " + rootId.substr(0, rootId.find('\n')) + " windowfocus " + std::to_string(window) +
               " key " + key;
  }
  run(command);
  EXPECT_TRUE(pollUntil(5.0, [&] { return seen("keys") == "abcd"; })) << "the composition saw " << seen("keys");
}

TEST_F(PlayerInputTest, OnlyDraggedFilesArriveDecodedAndOnce) {
  const unsigned long window = start();
  ASSERT_NE(window, 0u) << "the player's window did not show";
  const std::string source = binary_ + "/tests/lp_xdnd_source " + std::to_string(window) + " 640 400 ";
  const std::string folder = (root_ / "drop me").string();
  fs::create_directories(folder);
  const std::string files = "file://localhost" + (root_ / "drop%20me" / "a.txt").string() + "\r\nfile://" +
                            (root_ / "drop%20me" / "b%20c.txt").string() + "\r\n";
  EXPECT_EQ(run(source + "text/uri-list copy,move '" + files + "'"),
            "accepted XdndActionCopy\nfinished XdndActionCopy\n");
  EXPECT_EQ(run(source + "text/plain copy 'hello world\r\nrm -rf /'"), "refused\n");
  EXPECT_EQ(run(source + "text/uri-list move 'file:///tmp/moved'"), "refused\n");
  const std::string expected = "[" + folder + "/a.txt|" + folder + "/b c.txt]";
  EXPECT_TRUE(pollUntil(5.0, [&] { return seen("drops") == expected; })) << "the composition saw " << seen("drops");
}

// A kiosk started with no window manager (xinit): nobody hands out the
// focus, so the player takes it, and the keys come whatever the pointer is
// over.
class PlayerWithoutManagerTest : public PlayerInputTest {
 protected:
  std::unique_ptr<XSession> makeSession() override {
    return std::make_unique<XSession>(std::vector<std::string>{"1280x800x24"}, false);
  }
};

TEST_F(PlayerWithoutManagerTest, TheWindowTakesTheFocusAndTheKeysArrive) {
  run("xdotool mousemove 5 5");
  const unsigned long window = start();
  ASSERT_NE(window, 0u) << "the player's window did not show";
  EXPECT_TRUE(pollUntil(
      5.0, [&] { return std::strtoul(run("xdotool getwindowfocus 2>/dev/null").c_str(), nullptr, 10) == window; }))
      << "the focus is on " << run("xdotool getwindowfocus 2>/dev/null");
  run("xdotool key a key b");
  EXPECT_TRUE(pollUntil(5.0, [&] { return seen("keys") == "ab"; })) << "the composition saw " << seen("keys");
}

class PlayerScreenModeTest : public PlayerInputTest {
 protected:
  std::unique_ptr<XSession> makeSession() override {
    return std::make_unique<XSession>(std::vector<std::string>{"1280x800", "1024x768"}, true, XServerKind::DummyXorg);
  }
};

TEST_F(PlayerScreenModeTest, ANewModeIsOneNewScreenList) {
  if (!haveProgram("xrandr")) GTEST_SKIP() << "xrandr is not installed";
  ASSERT_NE(start(), 0u) << "the player's window did not show";
  ASSERT_TRUE(pollUntil(10.0, [&] { return seen("screens") == "1280x800;"; })) << seen("screens");
  run("xrandr -s 1024x768");
  EXPECT_TRUE(pollUntil(5.0, [&] { return seen("screens") == "1280x800;1024x768;"; })) << seen("screens");
  // Nothing after the change says anything else.
  sleep(1);
  EXPECT_EQ(seen("screens"), "1280x800;1024x768;");
}

}  // namespace
}  // namespace lp::test

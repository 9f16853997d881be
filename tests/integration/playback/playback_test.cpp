// The packaged player on the SDL backend in a real X session (Xvfb and
// openbox): its window opens as the options say, and the composition plays
// in it with the pointer's position and the keys typed reaching it. The
// composition is a script whose clear colour follows context.mouse (red
// across, green up) and whose blue toggles on each "b" typed; what it draws
// is read back from screenshots of the root window.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/integration/sdl/x_session.h"
#include "tests/unit/graphics/icc_test_profiles.h"

extern char** environ;

namespace lp::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "Follower";
constexpr const char* kIdentifier = "net.morvane.test.follower";

constexpr const char* kFollower = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>rootPatch</key>
  <dict>
    <key>nodes</key>
    <array>
      <dict><key>class</key><string>Clear</string><key>identifier</key><string>clear</string></dict>
      <dict>
        <key>class</key><string>Lua</string>
        <key>identifier</key><string>script</string>
        <key>source</key><string>
local blue = 0
function main(inputs, context)
  local e = context.event
  if e and e.type == 10 and e.charactersIgnoringModifiers == "b" then blue = 1 - blue end
  return { color = color(context.mouse.x, context.mouse.y, blue, 1) }
end
</string>
        <key>outputPorts</key>
        <array><dict><key>key</key><string>color</string><key>type</key><string>color</string></dict></array>
      </dict>
    </array>
    <key>connections</key>
    <array><dict><key>from</key><string>script.color</string><key>to</key><string>clear.color</string></dict></array>
  </dict>
</dict>
</plist>
)";

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

struct Rgb {
  int r, g, b;
};
Rgb rgb(std::uint32_t p) { return {int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)}; }

class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    binary_ = std::getenv("LUMENPLAY_BINARY_DIR") ? std::getenv("LUMENPLAY_BINARY_DIR") : "";
    ASSERT_FALSE(binary_.empty()) << "ctest hands the build folder over";
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "xwd", "convert"}) {
      if (!haveProgram(tool)) GTEST_SKIP() << tool << " is missing (scripts/install-deps installs it)";
    }
    root_ = fs::temp_directory_path() / ("lp-playback-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    std::ofstream(root_ / "follower.qtz") << kFollower;
    session_ = std::make_unique<XSession>(
        std::vector<std::string>{std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24"});
    if (!session_->ok()) GTEST_SKIP() << "no X session: " << session_->error();
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("LUMENPLAY_BACKEND", "sdl", 1);
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (pid_t pid : {servicePid_, busPid_}) {
      if (pid > 0) kill(pid, SIGTERM);
    }
    if (busPid_ > 0) unsetenv("DBUS_SESSION_BUS_ADDRESS");
    session_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Packs the follower (or `source`) with these lwpack options and starts its player
  // (through `launch`, which gets the bundle and the player as arguments,
  // when given); the X id of its window once it is shown, or 0.
  unsigned long play(const std::string& options, std::vector<std::string> launch = {}, const fs::path& source = {}) {
    const fs::path app = root_ / (std::string(kName) + ".app");
    const fs::path composition = source.empty() ? root_ / "follower.qtz" : source;
    const std::string command = binary_ + "/bin/lwpack " + composition.string() + " -o " + app.string() +
                                " --force --player " + binary_ + "/bin/lumenplay --name " + kName +
                                " --info-string CFBundleIdentifier=" + kIdentifier + " " + options + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    fs::path player;
    for (const auto& entry : fs::directory_iterator(app / "Contents" / "Linux")) player = entry.path();
    if (!launch.empty()) launch.insert(launch.end(), {app.string(), player.string()});
    pid_ = spawn(launch.empty() ? std::vector<std::string>{player.string()} : launch);
    EXPECT_GT(pid_, 0);
    unsigned long window = 0;
    pollUntil(15.0, [&] {
      window = std::strtoul(
          run(std::string("xdotool search --onlyvisible --name '^") + kName + "$' 2>/dev/null").c_str(), nullptr, 10);
      return window != 0;
    });
    return window;
  }

  // Waits until the pixel at (x, y) of the screen is near `want`; the last
  // colour seen.
  Rgb waitForColour(int x, int y, Rgb want, int tolerance = 12) {
    Rgb seen{-1, -1, -1};
    pollUntil(10.0, [&] {
      std::optional<Screenshot> shot = screenshot();
      if (!shot) return false;
      seen = rgb(shot->pixel(x, y));
      return std::abs(seen.r - want.r) <= tolerance && std::abs(seen.g - want.g) <= tolerance &&
             std::abs(seen.b - want.b) <= tolerance;
    });
    return seen;
  }

  // A session bus of the test's own, with the stand-in screensaver service
  // on it writing its calls to `serviceLog`; false where dbus-daemon fails.
  bool startSessionBus(const fs::path& serviceLog) {
    std::istringstream printed(run("dbus-daemon --session --fork --print-address=1 --print-pid=1"));
    std::string address;
    if (!std::getline(printed, address) || !(printed >> busPid_)) return false;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    servicePid_ =
        std::atoi(run(binary_ + "/tests/screensaver-service >" + serviceLog.string() + " 2>&1 & echo $!").c_str());
    return pollUntil(5.0, [&] { return readLog(serviceLog).starts_with("ready\n"); });
  }

  static std::string readLog(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }

  std::string binary_;
  fs::path root_;
  std::unique_ptr<XSession> session_;
  pid_t pid_ = -1;
  pid_t busPid_ = -1;
  pid_t servicePid_ = -1;
};

#define EXPECT_COLOUR(seen, want)                                                                                     \
  EXPECT_TRUE(std::abs((seen).r - (want).r) <= 12 && std::abs((seen).g - (want).g) <= 12 &&                           \
              std::abs((seen).b - (want).b) <= 12)                                                                    \
      << "saw " << (seen).r << "," << (seen).g << "," << (seen).b << " wanted " << (want).r << "," << (want).g << "," \
      << (want).b

TEST_F(PlaybackTest, WithoutOptionsATitledWindowIsCentredAndFollowsThePointerAndKeys) {
  const unsigned long window = play("");
  ASSERT_NE(window, 0u) << "the player's window did not appear";
  // The executable's name and the display name; the desktop can tell whose
  // window it is.
  EXPECT_EQ(xprop(window, "WM_CLASS"), std::string("\"") + kName + "\", \"" + kName + "\"");
  EXPECT_EQ(xprop(window, "_NET_WM_PID"), std::to_string(pid_));
  EXPECT_FALSE(xprop(window, "WM_CLIENT_MACHINE").empty());
  std::optional<XGeometry> content;
  ASSERT_TRUE(pollUntil(5.0,
                        [&] {
                          content = xwininfo(window);
                          return content && content->width == 512 && content->height == 384;
                        }))
      << "content " << (content ? std::to_string(content->width) + "x" + std::to_string(content->height) : "?");
  // Centred on the screen (y counted from the top here, the same both ways
  // for a centred window).
  EXPECT_EQ(content->x, (kScreenWidth - 512) / 2);
  EXPECT_EQ(content->y, (kScreenHeight - 384) / 2);

  // The pointer a quarter across and a quarter up the content: red and
  // green a quarter each; three quarters: three quarters each. The sample
  // is taken away from the pointer.
  const int sampleX = content->x + 8, sampleY = content->y + 8;
  run("xdotool mousemove " + std::to_string(content->x + 128) + " " + std::to_string(content->y + 288));
  EXPECT_COLOUR(waitForColour(sampleX, sampleY, {64, 64, 0}), (Rgb{64, 64, 0}));
  run("xdotool mousemove " + std::to_string(content->x + 384) + " " + std::to_string(content->y + 96));
  EXPECT_COLOUR(waitForColour(sampleX, sampleY, {191, 191, 0}), (Rgb{191, 191, 0}));

  // A key typed into the focused window: blue comes on.
  run("xdotool windowactivate --sync " + std::to_string(window) + " 2>/dev/null");
  run("xdotool key --window " + std::to_string(window) + " b");
  EXPECT_COLOUR(waitForColour(sampleX, sampleY, {191, 191, 255}), (Rgb{191, 191, 255}));
}

// A shader compiles on the first frame. While one compiles slowly, the
// new window shows black, not the desktop beneath it; then the picture.
TEST_F(PlaybackTest, TheWindowIsBlackWhileItsShaderCompiles) {
  std::ofstream shader(root_ / "slow.fs");
  shader << "/*{\"ISFVSN\": \"2\"}*/\nvoid main() {\n  vec2 p = isf_FragNormCoord;\n  float c = 0.0;\n";
  for (int i = 0; i < 200; ++i) {
    shader << "  c += sin(p.x * " << i % 17 + 1 << ".5 + TIME) * cos(p.y * " << i % 13 + 1 << ".25 - c);\n";
  }
  shader << "  gl_FragColor = vec4(step(1e30, abs(c)), 1.0, 0.0, 1.0);\n}\n";
  shader.close();
  run("xsetroot -solid red");
  // Mesa would otherwise keep the compiled shader for the next run.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  const unsigned long window = play("--no-check", {}, root_ / "slow.fs");
  unsetenv("MESA_SHADER_CACHE_DISABLE");
  ASSERT_NE(window, 0u) << "the player's window did not appear";
  const std::optional<XGeometry> content = xwininfo(window);
  ASSERT_TRUE(content);
  const int x = content->x + content->width / 2, y = content->y + content->height / 2;
  const std::optional<Screenshot> early = screenshot();
  ASSERT_TRUE(early);
  const Rgb first = rgb(early->pixel(x, y));
  EXPECT_TRUE(first.r < 12 && first.b < 12)
      << "saw " << first.r << "," << first.g << "," << first.b << " (black, or the picture, and never the red desktop)";
  EXPECT_COLOUR(waitForColour(x, y, {0, 255, 0}), (Rgb{0, 255, 0}));
}

TEST_F(PlaybackTest, AScreenOptionCoversTheScreenWithABorderlessWindow) {
  const unsigned long window = play("--set net.morvane.lw.screen=1 --set net.morvane.lw.borderless=true");
  ASSERT_NE(window, 0u) << "the player's window did not appear";
  std::optional<XGeometry> content;
  EXPECT_TRUE(pollUntil(5.0,
                        [&] {
                          content = xwininfo(window);
                          return content && content->x == 0 && content->y == 0 && content->width == kScreenWidth &&
                                 content->height == kScreenHeight;
                        }))
      << "content "
      << (content ? std::to_string(content->x) + "," + std::to_string(content->y) + " " +
                        std::to_string(content->width) + "x" + std::to_string(content->height)
                  : "?");
  // The shielding level keeps it above every other window.
  EXPECT_TRUE(pollUntil(5.0, [&] { return xprop(window, "_NET_WM_STATE").find("ABOVE") != std::string::npos; }))
      << xprop(window, "_NET_WM_STATE");
  // The pointer at the screen's centre: half red, half green.
  run("xdotool mousemove " + std::to_string(kScreenWidth / 2) + " " + std::to_string(kScreenHeight / 2));
  EXPECT_COLOUR(waitForColour(10, 10, {128, 128, 0}), (Rgb{128, 128, 0}));
}

TEST_F(PlaybackTest, FramesAreMatchedToTheDisplaysProfileAndFollowItsChanges) {
  // A display calibrated as linear light: sRGB's half shows as about a
  // fifth. The profile is on the root window before the player starts.
  const std::vector<std::uint8_t> linear = lp::icc_test::linearProfile();
  const fs::path profile = root_ / "linear.icc";
  std::ofstream(profile, std::ios::binary)
      .write(reinterpret_cast<const char*>(linear.data()), static_cast<std::streamsize>(linear.size()));
  const std::string tool = binary_ + "/tests/x-root-property";
  ASSERT_EQ(std::system((tool + " set _ICC_PROFILE " + profile.string()).c_str()), 0);

  const unsigned long window = play("");
  ASSERT_NE(window, 0u) << "the player's window did not appear";
  std::optional<XGeometry> content;
  ASSERT_TRUE(pollUntil(5.0, [&] {
    content = xwininfo(window);
    return content && content->width == 512 && content->height == 384;
  }));
  run("xdotool mousemove " + std::to_string(content->x + 256) + " " + std::to_string(content->y + 192));
  const auto matched = lp::icc_test::transformed({}, linear, {0.5, 0.5, 0.0});
  const Rgb expected{int(std::lround(matched[0])), int(std::lround(matched[1])), int(std::lround(matched[2]))};
  const int sampleX = content->x + 8, sampleY = content->y + 8;
  const Rgb first = waitForColour(sampleX, sampleY, expected, 4);
  EXPECT_COLOUR(first, expected);

  // The calibration is taken away while the player runs: the next frames
  // are drawn as the composition has them.
  ASSERT_EQ(std::system((tool + " remove _ICC_PROFILE").c_str()), 0);
  const Rgb plain = waitForColour(sampleX, sampleY, {128, 128, 0}, 4);
  EXPECT_COLOUR(plain, (Rgb{128, 128, 0}));
}

// An author's loop as a user runs it: the player started on a shader with
// --watch, the file rewritten while it plays. The new colour shows, a
// broken save shows its compiler messages over the window, a mended save
// takes them away.
TEST_F(PlaybackTest, AWatchedShaderShowsEachSaveAndItsErrors) {
  const fs::path shader = root_ / "watched.fs";
  auto save = [&](const std::string& body) {
    // As many editors save: a new file renamed over the old one.
    std::ofstream(root_ / "watched.fs.new") << "/*{\"INPUTS\": []}*/\nvoid main() {\n" << body << "}\n";
    fs::rename(root_ / "watched.fs.new", shader);
  };
  save("  gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);\n");
  pid_ = spawn({binary_ + "/bin/lumenplay", shader.string(), "--watch", "--name", "Watched"});
  ASSERT_GT(pid_, 0);
  unsigned long window = 0;
  ASSERT_TRUE(pollUntil(15.0, [&] {
    window = std::strtoul(run("xdotool search --onlyvisible --name '^Watched$' 2>/dev/null").c_str(), nullptr, 10);
    return window != 0;
  })) << "the player's window did not appear";
  std::optional<XGeometry> content;
  ASSERT_TRUE(pollUntil(5.0, [&] { return (content = xwininfo(window)) && content->width == 512; }));
  const int sampleX = content->x + 256, sampleY = content->y + 300;
  EXPECT_COLOUR(waitForColour(sampleX, sampleY, {255, 0, 0}), (Rgb{255, 0, 0}));

  save("  gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);\n");
  EXPECT_COLOUR(waitForColour(sampleX, sampleY, {0, 255, 0}), (Rgb{0, 255, 0}));

  // Broken: light text on a dark ground at the top-left of the content.
  save("  gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);\n  notDeclared = 1.0;\n");
  auto textShown = [&] {
    std::optional<Screenshot> shot = screenshot();
    if (!shot) return false;
    int dark = 0, light = 0;
    for (int y = content->y + 4; y < content->y + 40; ++y) {
      for (int x = content->x + 4; x < content->x + 300; ++x) {
        const Rgb p = rgb(shot->pixel(x, y));
        if (p.r < 40 && p.g < 40) ++dark;
        if (p.r > 200 && p.g > 200) ++light;
      }
    }
    return dark > 1000 && light > 50;
  };
  EXPECT_TRUE(pollUntil(10.0, textShown)) << "no messages over the window";
  EXPECT_COLOUR(waitForColour(sampleX, sampleY, {0, 255, 0}), (Rgb{0, 255, 0}));  // below them, the picture

  save("  gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0);\n");
  EXPECT_COLOUR(waitForColour(content->x + 20, content->y + 20, {0, 0, 255}), (Rgb{0, 0, 255}));
}

TEST_F(PlaybackTest, APlayingWindowKeepsTheScreensaverOffAndAMiniaturisedOneLetsItCome) {
  const std::string state = binary_ + "/tests/x-screensaver-state";
  ASSERT_EQ(std::system("xset s 2"), 0);
  // The desktop's screensaver service on the session bus hears the same.
  const fs::path serviceLog = root_ / "screensaver-service.log";
  const bool bus = haveProgram("dbus-daemon");
  if (bus) {
    ASSERT_TRUE(startSessionBus(serviceLog)) << readLog(serviceLog);
  }
  const unsigned long window = play("");
  ASSERT_NE(window, 0u) << "the player's window did not appear";
  // A slow start-up (a sanitizer build) may outlast the idle time before
  // the window shows: the idle time counts from now.
  ASSERT_EQ(std::system("xset s reset"), 0);
  usleep(500000);
  // Three times the idle time, nobody touching anything.
  std::string seen;
  for (int i = 0; i < 24; ++i) {
    seen += run(state);
    usleep(250000);
  }
  EXPECT_EQ(seen.find("on"), std::string::npos) << seen;
  if (bus) {
    EXPECT_EQ(readLog(serviceLog), std::string("ready\nInhibit ") + kName + " playing 1\n");
  }
  run("xdotool windowminimize --sync " + std::to_string(window));
  EXPECT_TRUE(pollUntil(10.0, [&] { return run(state).rfind("on", 0) == 0; })) << run(state);
  if (bus) {
    EXPECT_TRUE(pollUntil(5.0, [&] { return readLog(serviceLog).ends_with("\nUnInhibit 1\n"); }))
        << readLog(serviceLog);
  } else {
    std::cout << "dbus-daemon is missing: the session bus's screensaver service is not tried\n";
  }
}

// hideCursor 1 hides the pointer over the window, and it shows off the
// window; 2 hides it after two seconds at rest, and the next motion shows it.
TEST_F(PlaybackTest, HideCursorHidesThePointerOverTheWindowOrWhileItRests) {
  const std::string cursor = binary_ + "/tests/x-cursor-image";
  std::optional<XGeometry> content;
  const auto moveOver = [&](int x) {
    run("xdotool mousemove " + std::to_string(content->x + x) + " " + std::to_string(content->y + 100));
  };
  const auto shows = [&](const char* state) { return run(cursor).starts_with(state); };

  unsigned long window = play("--set net.morvane.lw.hideCursor=1");
  ASSERT_NE(window, 0u) << "the player's window did not appear";
  ASSERT_TRUE(pollUntil(5.0, [&] { return (content = xwininfo(window)) && content->width == 512; }));
  moveOver(100);
  EXPECT_TRUE(pollUntil(5.0, [&] { return shows("hidden"); })) << run(cursor);
  run("xdotool mousemove 5 5");
  EXPECT_TRUE(pollUntil(5.0, [&] { return shows("shown"); })) << run(cursor);
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;

  window = play("--set net.morvane.lw.hideCursor=2");
  ASSERT_NE(window, 0u) << "the player's window did not appear";
  ASSERT_TRUE(pollUntil(5.0, [&] { return (content = xwininfo(window)) && content->width == 512; }));
  moveOver(100);
  const auto moved = std::chrono::steady_clock::now();
  EXPECT_TRUE(pollUntil(1.0, [&] { return shows("shown"); })) << "moving over the window shows the pointer";
  EXPECT_TRUE(pollUntil(5.0, [&] { return shows("hidden"); })) << run(cursor);
  const double rested = std::chrono::duration<double>(std::chrono::steady_clock::now() - moved).count();
  EXPECT_GE(rested, 1.5) << "hidden too soon";
  moveOver(140);
  EXPECT_TRUE(pollUntil(1.0, [&] { return shows("shown"); })) << run(cursor);
}

// The system's copies of the libraries a portable bundle carries are
// covered by an empty file in a mount namespace of the player's own: it
// starts and draws with its own copies, as on a machine that has none.
TEST_F(PlaybackTest, APortableBundlePlaysWithTheSystemsCopiesOfItsLibrariesHidden) {
  if (std::system("unshare -m sh -c 'mount --bind /dev/null /dev/null' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no mount namespace to hide libraries in (unshare -m and mount need root)";
  }
  // The loader's cache names each library the system has, by the name a
  // program asks for.
  const std::string cache = run("/sbin/ldconfig -p");
  ASSERT_FALSE(cache.empty()) << "ldconfig -p lists nothing";
  std::ofstream(root_ / "cache") << cache;
  const std::string hide =
      "for lib in \"$1\"/Contents/Frameworks/*; do\n"
      "  [ -f \"$lib\" ] || exit 1\n"
      "  grep -F \"$(printf '\\t%s ' \"${lib##*/}\")\" " +
      (root_ / "cache").string() +
      " | sed 's/.* => //' | while read -r path; do\n"
      "    mount --bind /dev/null \"$(readlink -f \"$path\")\" || exit 1\n"
      "  done || exit 1\n"
      "done\n"
      "exec \"$2\"\n";
  const unsigned long window = play("--portable", {"/usr/bin/unshare", "-m", "sh", "-c", hide, "sh"});
  ASSERT_NE(window, 0u) << "the portable bundle's window did not appear";
  std::optional<XGeometry> content;
  ASSERT_TRUE(pollUntil(5.0, [&] { return (content = xwininfo(window)) && content->width == 512; }));
  run("xdotool mousemove " + std::to_string(content->x + 256) + " " + std::to_string(content->y + 192));
  EXPECT_COLOUR(waitForColour(content->x + 8, content->y + 8, {128, 128, 0}), (Rgb{128, 128, 0}));
  // Its libraries are the bundle's, and the system's copies are empty files
  // where it runs.
  std::ostringstream maps;
  maps << std::ifstream("/proc/" + std::to_string(pid_) + "/maps").rdbuf();
  EXPECT_NE(maps.str().find("/Contents/Frameworks/libSDL2-2.0.so.0"), std::string::npos) << maps.str();
  EXPECT_NE(maps.str().find("/Contents/Frameworks/liblua5.4.so.0"), std::string::npos);
  EXPECT_EQ(maps.str().find("/libSDL2-2.0.so.0."), std::string::npos) << "the system's SDL2 is mapped";
}

}  // namespace
}  // namespace lp::test

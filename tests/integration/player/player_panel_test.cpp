// The packed player in a real X session (Xvfb and openbox): a saved input
// comes back at launch and shows in the frames, Help opens the bundle's
// address through the desktop's handler (here an xdg-open on PATH that
// writes down what it was given), a composition that asks for its
// parameter panel gets a utility window that the close button fades away,
// a slider dragged or a number typed in the panel is kept for the next
// launch, and the wheel scrolls a panel of many rows.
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
#include <sstream>
#include <string>
#include <vector>

#include "tests/integration/sdl/x_session.h"

extern char** environ;

namespace lp::test {
namespace {

namespace fs = std::filesystem;

const char* const kBundleIdentifier = "net.morvane.lw.app.Panel";
const char* const kHelpAddress = "https://example.org/help";

std::string binary(const char* name) {
  const char* dir = std::getenv("LUMENPLAY_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/bin/" + name;
}

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A composition file: a Clear patch whose colour is the input "color"
// (named "Colour"), and, when a script is given, a Lua patch whose window
// output the player applies.
std::string compositionFile(const std::string& luaSource) {
  std::string nodes = "<dict><key>class</key><string>Clear</string><key>identifier</key><string>clear</string></dict>";
  std::string outputs;
  std::string protocols;
  if (!luaSource.empty()) {
    nodes +=
        "<dict><key>class</key><string>Lua</string><key>identifier</key><string>script</string>"
        "<key>source</key><string>" +
        luaSource +
        "</string><key>inputPorts</key><array/><key>outputPorts</key><array><dict><key>key</key>"
        "<string>_protocolOutput_NSWindow</string><key>type</key><string>structure</string></dict></array></dict>";
    outputs =
        "<key>outputs</key><array><dict><key>key</key><string>_protocolOutput_NSWindow</string>"
        "<key>port</key><string>script._protocolOutput_NSWindow</string></dict></array>";
    protocols = "<string>net.morvane.LumenweaveApplication</string>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>protocols</key><array>" +
         protocols + "</array><key>rootPatch</key><dict><key>nodes</key><array>" + nodes +
         "</array><key>inputs</key><array><dict><key>key</key><string>color</string><key>port</key>"
         "<string>clear.color</string><key>name</key><string>Colour</string></dict></array>" +
         outputs + "</dict></dict></plist>\n";
}

// A Lua composition with number inputs from 0 to 1 (the first "level",
// at 0.2; the others at `rest`, the last at `last`) that asks for its
// parameter panel on every frame. The main thread applies the newest
// frame's output when it gets to it, so a request made only in the first
// frames may be overtaken by a later frame's before it is read (a slow
// build's main thread is busy well past its first half second).
std::string levelComposition(int count = 1, double rest = 0.2, double last = 0.2) {
  std::string ports, published;
  for (int i = 0; i < count; ++i) {
    const std::string key = i == 0 ? "level" : "n" + std::to_string(i);
    const double value = i == 0 ? 0.2 : i == count - 1 ? last : rest;
    ports += "<dict><key>key</key><string>" + key +
             "</string><key>type</key><string>number</string>"
             "<key>default</key><real>" +
             std::to_string(value) + "</real><key>minimum</key><real>0</real><key>maximum</key><real>1</real></dict>";
    published += "<dict><key>key</key><string>" + key + "</string><key>port</key><string>script." + key +
                 "</string><key>name</key><string>" + (i == 0 ? std::string("Level") : key) + "</string></dict>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>protocols</key><array><string>net.morvane.LumenweaveApplication</string></array>"
         "<key>rootPatch</key><dict><key>nodes</key><array>"
         "<dict><key>class</key><string>Lua</string><key>identifier</key><string>script</string>"
         "<key>source</key><string>function main(inputs, context)\n"
         "  return { _protocolOutput_NSWindow = { parametersWindowVisible = true } }\n"
         "end\n</string>"
         "<key>inputPorts</key><array>" +
         ports +
         "</array><key>outputPorts</key><array><dict><key>key</key><string>_protocolOutput_NSWindow</string>"
         "<key>type</key><string>structure</string></dict></array></dict></array>"
         "<key>inputs</key><array>" +
         published +
         "</array>"
         "<key>outputs</key><array><dict><key>key</key><string>_protocolOutput_NSWindow</string>"
         "<key>port</key><string>script._protocolOutput_NSWindow</string></dict></array>"
         "</dict></dict></plist>\n";
}

class PlayerPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xwininfo", "xwd", "convert", "wmctrl"}) {
      if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    if (!fs::exists(binary("lwpack")) || !fs::exists(binary("lumenplay"))) {
      GTEST_SKIP() << "the packager or the player has not been built";
    }
    session_ = std::make_unique<XSession>(std::vector<std::string>{"1024x768x24"});
    if (!session_->ok()) GTEST_SKIP() << "no X session: " << session_->error();
    root_ = fs::temp_directory_path() / ("lp-player-panel-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    // The desktop's handler for addresses, as xdg-open is found on PATH.
    writeText(root_ / "handler" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened().string() + "'\n");
    fs::permissions(root_ / "handler" / "xdg-open", fs::perms::owner_all);
  }

  void TearDown() override {
    stopPlayer();
    session_.reset();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  fs::path opened() const { return root_ / "opened.txt"; }

  // Packs Panel.app with these options; answers whether lwpack succeeded.
  bool pack(const std::string& luaSource, int panelMode) { return packFile(compositionFile(luaSource), panelMode); }
  bool packFile(const std::string& composition, int panelMode) {
    writeText(root_ / "panel.qtz", composition);
    const std::string command = "'" + binary("lwpack") + "' '" + (root_ / "panel.qtz").string() + "' -o '" +
                                (root_ / "Panel.app").string() + "' --force --player '" + binary("lumenplay") +
                                "' --set net.morvane.lw.parameters=" + std::to_string(panelMode) +
                                " --set net.morvane.lw.saveInputParameters=true"
                                " --set net.morvane.lw.width=200 --set net.morvane.lw.height=150"
                                " --info-string helpURL=" +
                                kHelpAddress + " >/dev/null 2>&1 && echo packed";
    return run(command).find("packed") != std::string::npos;
  }

  // What an earlier run saved, in the application's user defaults.
  void saveInEarlierRun(const std::string& plistBody) {
    writeText(
        root_ / "config" / (std::string(kBundleIdentifier) + ".plist"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + plistBody + "</dict></plist>\n");
  }

  bool startPlayer() {
    const std::string executable = (root_ / "Panel.app" / "Contents" / "Linux" / "Panel").string();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("PATH=", 0) == 0 || entry.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
          entry.rfind("LUMENPLAY_BACKEND=", 0) == 0) {
        continue;
      }
      env.push_back(entry);
    }
    const char* path = std::getenv("PATH");
    env.push_back("PATH=" + (root_ / "handler").string() + ":" + (path ? path : "/usr/bin:/bin"));
    env.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
    env.push_back("LUMENPLAY_BACKEND=sdl");
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string arg0 = executable;
    char* argv[] = {arg0.data(), nullptr};
    return posix_spawn(&player_, executable.c_str(), nullptr, nullptr, argv, envp.data()) == 0;
  }

  // Quits as the user's Quit does (a termination request), and waits.
  void stopPlayer() {
    if (player_ <= 0) return;
    ::kill(player_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300 && ::waitpid(player_, &status, WNOHANG) == 0; ++i) ::usleep(10000);
    if (::waitpid(player_, &status, WNOHANG) == 0) {
      ::kill(player_, SIGKILL);
      ::waitpid(player_, &status, 0);
    }
    player_ = -1;
  }

  // The visible window of this exact title, or 0.
  static unsigned long window(const std::string& title) {
    const std::string out = run("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n 1");
    return out.empty() ? 0 : std::stoul(out);
  }

  std::unique_ptr<XSession> session_;
  fs::path root_;
  pid_t player_ = -1;
};

TEST_F(PlayerPanelTest, ASavedInputComesBackAtLaunchAndHelpOpensThroughTheDesktop) {
  ASSERT_TRUE(pack("", 1));
  saveInEarlierRun("<key>color</key><array><real>0</real><real>0</real><real>1</real><real>1</real></array>");
  ASSERT_TRUE(startPlayer());
  unsigned long main = 0;
  ASSERT_TRUE(pollUntil(10, [&] { return (main = window("Panel")) != 0; })) << "the player's window never showed";

  // The saved colour is the one the frames are cleared with.
  std::optional<XGeometry> content = xwininfo(main);
  ASSERT_TRUE(content);
  const int x = content->x + content->width / 2, y = content->y + content->height / 2;
  std::uint32_t centre = 0;
  EXPECT_TRUE(pollUntil(5,
                        [&] {
                          std::optional<Screenshot> shot = screenshot();
                          centre = shot ? shot->pixel(x, y) : 0;
                          return centre == 0x0000ff;
                        }))
      << std::hex << "centre pixel 0x" << centre;

  // F1 is the Help item's key.
  run("xdotool windowactivate --sync " + std::to_string(main) + " key F1");
  EXPECT_TRUE(pollUntil(5, [&] { return readText(opened()) == std::string(kHelpAddress) + "\n"; }))
      << "the handler was given: " << readText(opened());
}

TEST_F(PlayerPanelTest, ThePanelTheCompositionAsksForFadesAwayWhenClosed) {
  // The composition asks for its panel on every frame until a key is typed
  // into its window, and then titles the panel "Closable": closed while the
  // composition still asks for it, the panel would open again.
  ASSERT_TRUE(
      pack("local asking = true\n"
           "function main(inputs, context)\n"
           "  if context.event and context.event.type == 10 then asking = false end\n"
           "  if asking then\n"
           "    return { _protocolOutput_NSWindow = { parametersWindowVisible = true,"
           " parametersWindowTitle = \"Inputs\" } }\n"
           "  end\n"
           "  return { _protocolOutput_NSWindow = { parametersWindowTitle = \"Closable\" } }\n"
           "end\n",
           1));
  ASSERT_TRUE(startPlayer());
  unsigned long panel = 0;
  ASSERT_TRUE(pollUntil(20, [&] { return (panel = window("Inputs")) != 0; })) << "the panel never showed";
  EXPECT_NE(xprop(panel, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos)
      << xprop(panel, "_NET_WM_WINDOW_TYPE");
  const unsigned long main = window("Panel");
  ASSERT_NE(main, 0u) << "the player's window is not shown";
  // The window manager may hand the focus to the new panel after the main
  // window was activated: the key goes again until the composition has it.
  ASSERT_TRUE(pollUntil(10, [&] {
    run("xdotool windowactivate --sync " + std::to_string(main) + " key c 2>/dev/null");
    return pollUntil(1, [&] { return window("Closable") != 0; });
  })) << "the composition kept asking for its panel";

  // The window manager's close: the panel stays while it fades, and goes
  // a second later.
  const auto closing = std::chrono::steady_clock::now();
  run("wmctrl -c Closable");
  EXPECT_TRUE(pollUntil(5, [&] { return window("Closable") == 0; })) << "the panel never closed";
  const double shown = std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count();
  EXPECT_GE(shown, 0.5) << "closed at once instead of fading out";
  EXPECT_NE(window("Panel"), 0u) << "the main window stays";
}

// Where the light theme's knob (ImGui's blue) stands on row y of the
// screen in a track from x0 to x1: the middle of its run of pixels, or
// -1. The track's ends are left out: a focused slider has a ring of the
// same blue around it. A track under the pointer is blue too, fainter.
double knobAt(const Screenshot& shot, int y, int x0, int x1) {
  int first = -1, last = -1;
  for (int x = x0 + 3; x <= x1 - 3; ++x) {
    const std::uint32_t p = shot.pixel(x, y);
    const int red = static_cast<int>(p >> 16), blue = static_cast<int>(p & 0xff);
    if (blue - red <= 100) continue;
    if (first < 0) first = x;
    last = x;
  }
  return first < 0 ? -1 : (first + last) / 2.0;
}

TEST_F(PlayerPanelTest, ASliderDraggedInThePanelStandsWhereItWasLeftAfterARelaunch) {
  ASSERT_TRUE(packFile(levelComposition(), 1));
  ASSERT_TRUE(startPlayer());
  // Untitled by the composition, the panel is "Parameters".
  unsigned long panel = 0;
  ASSERT_TRUE(pollUntil(20, [&] { return (panel = window("Parameters")) != 0; })) << "the panel never showed";
  std::optional<XGeometry> content = xwininfo(panel);
  ASSERT_TRUE(content);
  ASSERT_EQ(content->width, 300);
  // The first row's slider: 8 from the top, 24 high, between the label
  // (two fifths of the width) and the number field at the right.
  const int row = content->y + 8 + 12;
  const int left = content->x;
  const int x0 = left + 125, x1 = left + 226;
  double before = -1;
  ASSERT_TRUE(pollUntil(5, [&] {
    std::optional<Screenshot> shot = screenshot();
    before = shot ? knobAt(*shot, row, x0, x1) : -1;
    return before > 0;
  })) << "no knob on the panel's first row";
  EXPECT_LT(before, x0 + 0.35 * (x1 - x0)) << "the knob should start near 0.2";

  // Dragged to four fifths of the track.
  const int target = x0 + static_cast<int>(0.8 * (x1 - x0));
  // Each step a moment after the last, as a hand would; then the pointer
  // leaves, so that the track is drawn without its hover colour.
  const std::string y = " " + std::to_string(row);
  run("xdotool mousemove " + std::to_string(static_cast<int>(before)) + y +
      " sleep 0.1 mousedown 1 sleep 0.1 mousemove " + std::to_string((static_cast<int>(before) + target) / 2) + y +
      " sleep 0.1 mousemove " + std::to_string(target) + y + " sleep 0.1 mouseup 1 sleep 0.1 mousemove " +
      std::to_string(content->x + 20) + " " + std::to_string(content->y + content->height - 20));
  double dragged = -1;
  ASSERT_TRUE(pollUntil(5,
                        [&] {
                          std::optional<Screenshot> shot = screenshot();
                          dragged = shot ? knobAt(*shot, row, x0, x1) : -1;
                          return std::abs(dragged - target) <= 3;
                        }))
      << "the knob stands at " << dragged << ", not at " << target;

  // Quit, and launch again: the knob is drawn where it was left.
  stopPlayer();
  const std::string saved = readText(root_ / "config" / (std::string(kBundleIdentifier) + ".plist"));
  EXPECT_NE(saved.find("<key>level</key>"), std::string::npos) << saved;
  ASSERT_TRUE(startPlayer());
  ASSERT_TRUE(pollUntil(20, [&] { return (panel = window("Parameters")) != 0; })) << "the panel never showed again";
  content = xwininfo(panel);
  ASSERT_TRUE(content);
  const int againRow = content->y + 8 + 12;
  double after = -1;
  EXPECT_TRUE(pollUntil(5,
                        [&] {
                          std::optional<Screenshot> shot = screenshot();
                          after = shot ? knobAt(*shot, againRow, content->x + 125, content->x + 226) : -1;
                          return after > 0 && std::abs((after - content->x) - (dragged - left)) <= 3;
                        }))
      << "after the relaunch the knob stands at " << after - content->x << " in the panel, not at " << dragged - left;
}

// Forty rows in the 300 x 400 panel: the wheel brings the last one up to
// the panel's bottom row.
TEST_F(PlayerPanelTest, TheWheelScrollsThePanelToItsLastRow) {
  ASSERT_TRUE(packFile(levelComposition(40, 0.1, 0.9), 1));
  ASSERT_TRUE(startPlayer());
  unsigned long panel = 0;
  ASSERT_TRUE(pollUntil(20, [&] { return (panel = window("Parameters")) != 0; })) << "the panel never showed";
  std::optional<XGeometry> content = xwininfo(panel);
  ASSERT_TRUE(content);
  // The lowest whole row: 24 high, its middle 12 above the margin of 8
  // that the last row keeps from the bottom once scrolled.
  const int row = content->y + content->height - 8 - 12;
  const int x0 = content->x + 125, x1 = content->x + 226;
  const double low = x0 + 2 + 0.1 * (x1 - x0), high = x0 + 2 + 0.9 * (x1 - x0);
  double knob = -1;
  ASSERT_TRUE(pollUntil(5,
                        [&] {
                          std::optional<Screenshot> shot = screenshot();
                          knob = shot ? knobAt(*shot, row, x0, x1) : -1;
                          return knob > 0 && knob < (low + high) / 2;
                        }))
      << "before scrolling the bottom row's knob stands at " << knob;
  run("xdotool mousemove " + std::to_string(content->x + 150) + " " + std::to_string(content->y + 200) +
      " click --repeat 30 --delay 20 5 mousemove " + std::to_string(content->x + 20) + " " +
      std::to_string(content->y + content->height - 4));
  EXPECT_TRUE(pollUntil(5,
                        [&] {
                          std::optional<Screenshot> shot = screenshot();
                          knob = shot ? knobAt(*shot, row, x0, x1) : -1;
                          return knob > (low + high) / 2;
                        }))
      << "after the wheel the bottom row's knob stands at " << knob << ", not near " << high;
}

// A number typed in the field beside the slider (Ctrl+A, the digits,
// Return) is the input's value, kept for the next launch.
TEST_F(PlayerPanelTest, ANumberTypedInThePanelIsKeptForTheNextLaunch) {
  ASSERT_TRUE(packFile(levelComposition(), 1));
  ASSERT_TRUE(startPlayer());
  unsigned long panel = 0;
  ASSERT_TRUE(pollUntil(20, [&] { return (panel = window("Parameters")) != 0; })) << "the panel never showed";
  std::optional<XGeometry> content = xwininfo(panel);
  ASSERT_TRUE(content);
  const int row = content->y + 8 + 12;
  // The field: the last 60 of the row's controls, 8 from the right edge.
  run("xdotool mousemove " + std::to_string(content->x + 300 - 8 - 30) + " " + std::to_string(row) +
      " click 1 sleep 0.2 key --delay 50 ctrl+a 0 period 7 5 Return sleep 0.2 mousemove " +
      std::to_string(content->x + 20) + " " + std::to_string(content->y + content->height - 20));
  const int x0 = content->x + 125, x1 = content->x + 226;
  const double expected = x0 + 2 + 0.75 * (x1 - x0 - 4);
  double knob = -1;
  EXPECT_TRUE(pollUntil(5,
                        [&] {
                          std::optional<Screenshot> shot = screenshot();
                          knob = shot ? knobAt(*shot, row, x0, x1) : -1;
                          return std::abs(knob - expected) <= 6;
                        }))
      << "the knob stands at " << knob << ", not near " << expected;
  stopPlayer();
  const std::string saved = readText(root_ / "config" / (std::string(kBundleIdentifier) + ".plist"));
  EXPECT_NE(saved.find("<real>0.75</real>"), std::string::npos) << saved;
}

}  // namespace
}  // namespace lp::test

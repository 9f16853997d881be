#include "tests/e2e/player/player_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace lp::e2e {
namespace {

// Quoted for sh: the test's own words, but titles hold blanks and brackets.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

}  // namespace

Rgb rgbAt(const lp::test::Screenshot& shot, int x, int y) {
  const std::uint32_t p = shot.pixel(x, y);
  return Rgb{int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
}

bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string describe(Rgb c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

std::string describe(const XGeometry& g) {
  return std::to_string(g.x) + "," + std::to_string(g.y) + " " + std::to_string(g.width) + "x" +
         std::to_string(g.height);
}

void PlayerTest::SetUp() {
  for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "xwd", "convert", "wmctrl"}) {
    if (!lp::test::haveProgram(tool)) {
      GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
    }
  }
  // The player and lwpack are built before the tests run (the tests
  // depend on them): missing, they are a failure, not a reason to skip.
  ASSERT_TRUE(std::filesystem::exists(binaryDir() / "bin" / "lumenplay")) << binaryDir();
  ASSERT_TRUE(std::filesystem::exists(binaryDir() / "bin" / "lwpack")) << binaryDir();
  ASSERT_FALSE(folder().empty()) << "no scratch folder";
  std::filesystem::create_directories(configHome());
  session_ = std::make_unique<lp::test::XSession>(screens());
  if (!session_->ok()) {
    GTEST_SKIP() << session_->error();
  }
}

void PlayerTest::TearDown() {
  if (HasFailure()) {
    // A bundle holds a copy of the player: kept only when asked for.
    if (std::getenv("LUMENPLAY_E2E_KEEP") != nullptr) {
      scratch_.keep();
      std::cerr << "the bundles, logs and configuration of this test are kept in " << folder() << "\n";
    } else {
      std::cerr << "set LUMENPLAY_E2E_KEEP=1 to keep this test's bundles, logs and configuration\n";
    }
    for (const auto& player : players_) {
      std::cerr << "--- player " << player->pid() << " wrote:\n" << player->log() << "---\n";
    }
  }
  // Players go before their server.
  players_.clear();
  session_.reset();
}

std::filesystem::path PlayerTest::packExample(const std::string& name) {
  std::vector<std::string> args = exampleArguments(name);
  EXPECT_FALSE(args.empty()) << "examples/" << name << "/lwpack.args is missing";
  return packBundle(args, name);
}

std::filesystem::path PlayerTest::packBundle(const std::vector<std::string>& args, const std::string& bundleName) {
  const std::filesystem::path app = folder() / (bundleName + ".app");
  const PackResult result = pack(args, app);
  EXPECT_EQ(result.status, 0) << result.output;
  return app;
}

PlayerProcess& PlayerTest::launch(const std::filesystem::path& app) {
  const std::filesystem::path log = folder() / ("player-" + std::to_string(players_.size() + 1) + ".log");
  players_.push_back(std::make_unique<PlayerProcess>(app, configHome(), folder(), log));
  EXPECT_TRUE(players_.back()->started()) << "could not start the player in " << app;
  return *players_.back();
}

std::optional<unsigned long> PlayerTest::waitForWindow(PlayerProcess& player, const std::string& title) {
  std::optional<unsigned long> found;
  const std::string command = "xdotool search --all --onlyvisible --pid " + std::to_string(player.pid()) + " --name " +
                              shellQuoted(title) + " 2>/dev/null";
  lp::test::pollUntil(kPatience, [&] {
    const std::string out = lp::test::run(command);
    if (!out.empty()) {
      found = std::strtoul(out.c_str(), nullptr, 10);
      return true;
    }
    // A player that has ended shows no window.
    return !player.running();
  });
  return found;
}

std::string PlayerTest::title(unsigned long window) {
  std::string value = lp::test::xprop(window, "WM_NAME");
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

std::optional<XGeometry> PlayerTest::geometry(unsigned long window) { return lp::test::xwininfo(window); }

std::optional<XGeometry> PlayerTest::waitForGeometry(unsigned long window,
                                                     const std::function<bool(const XGeometry&)>& wanted) {
  std::optional<XGeometry> g;
  lp::test::pollUntil(kPatience, [&] { return (g = geometry(window)) && wanted(*g); });
  return g;
}

std::optional<std::vector<int>> PlayerTest::frameExtents(unsigned long window) {
  const std::string value = lp::test::xprop(window, "_NET_FRAME_EXTENTS");
  std::vector<int> extents(4);
  if (std::sscanf(value.c_str(), "%d, %d, %d, %d", &extents[0], &extents[1], &extents[2], &extents[3]) != 4) {
    return std::nullopt;
  }
  return extents;
}

bool PlayerTest::focus(unsigned long window) {
  lp::test::run("xdotool windowactivate " + std::to_string(window) + " 2>/dev/null");
  return lp::test::pollUntil(kPatience, [&] {
    return std::strtoul(lp::test::run("xdotool getwindowfocus 2>/dev/null").c_str(), nullptr, 10) == window;
  });
}

void PlayerTest::xdotool(const std::string& arguments) { lp::test::run("xdotool " + arguments + " 2>/dev/null"); }

}  // namespace lp::e2e

// The fixture of the end-to-end tests: every test gets its own X session
// (the integration rig's Xvfb and openbox), its own scratch folder with its
// own configuration folder, and packs and starts bundles in it the way a
// user does, watching the result only from outside: X windows through the
// X tools, pixels through screenshots, files, and the exit status.
//
// ctest runs each test case in a process of its own, so no two cases share
// a server, a configuration folder or a player.
#pragma once

#include "tests/e2e/player/packaged_app.h"
#include "tests/integration/sdl/x_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lp::e2e {

// Seconds a test waits for what a working player does in a fraction of
// one: start up, show its window, render, quit. Polled, never slept.
constexpr double kPatience = 20.0;

// Pixels, with the tolerance each check states (Mesa's software renderer
// and the 8-bit read-back round colours a little).
struct Rgb {
  int r = 0, g = 0, b = 0;
};
Rgb rgbAt(const lp::test::Screenshot& shot, int x, int y);
bool near(Rgb a, Rgb b, int tolerance);
std::string describe(Rgb c);

// An X window's content rectangle (root coordinates, y down).
using lp::test::XGeometry;
std::string describe(const XGeometry& g);

class PlayerTest : public ::testing::Test {
 protected:
  // The X screens of this test's server ("WxHxD" each).
  virtual std::vector<std::string> screens() const { return {"1280x800x24"}; }

  void SetUp() override;
  void TearDown() override;

  // Packs examples/<name> as its README says, into the scratch folder;
  // fails the test when lwpack does.
  std::filesystem::path packExample(const std::string& name);
  // Packs `args` (paths from the top of the repository) into
  // `bundleName`.app in the scratch folder.
  std::filesystem::path packBundle(const std::vector<std::string>& args, const std::string& bundleName);

  // Starts a bundle's player; the process belongs to the test.
  PlayerProcess& launch(const std::filesystem::path& app);

  // The visible top-level window of `player` whose title matches the
  // regular expression `title` (xdotool's), within kPatience seconds.
  std::optional<unsigned long> waitForWindow(PlayerProcess& player, const std::string& title);
  // The current title (WM_NAME) of a window, without quotes.
  static std::string title(unsigned long window);
  static std::optional<XGeometry> geometry(unsigned long window);
  // Polls a window's content rectangle until `wanted` holds for it, or
  // kPatience seconds pass; the last rectangle seen.
  static std::optional<XGeometry> waitForGeometry(unsigned long window,
                                                  const std::function<bool(const XGeometry&)>& wanted);
  static bool same(const XGeometry& a, const XGeometry& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  }
  // _NET_FRAME_EXTENTS as left, right, top, bottom; nothing when unset.
  static std::optional<std::vector<int>> frameExtents(unsigned long window);
  // Gives `window` the focus and waits until it has it.
  static bool focus(unsigned long window);
  // Runs xdotool with `arguments` (keys go to the focused window).
  static void xdotool(const std::string& arguments);

  // Polls screenshots until `check` holds for one, or kPatience seconds
  // pass; the last screenshot taken.
  template <typename F>
  std::optional<lp::test::Screenshot> screenshotUntil(F&& check) {
    std::optional<lp::test::Screenshot> shot;
    lp::test::pollUntil(kPatience, [&] {
      shot = lp::test::screenshot();
      return shot && check(*shot);
    });
    return shot;
  }

  const std::filesystem::path& folder() const { return scratch_.path(); }
  // This test's XDG_CONFIG_HOME.
  std::filesystem::path configHome() const { return scratch_.path() / "config"; }

 private:
  ScratchFolder scratch_;
  std::unique_ptr<lp::test::XSession> session_;
  std::vector<std::unique_ptr<PlayerProcess>> players_;
};

}  // namespace lp::e2e

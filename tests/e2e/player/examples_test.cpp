// The examples, packed with the commands their READMEs give and played as
// a user plays them: each opens the window its README describes, draws its
// picture over the whole of it, keeps drawing new frames, and quits with
// the key its README names.
#include "tests/e2e/player/player_fixture.h"

#include <algorithm>
#include <set>

namespace lp::e2e {
namespace {

struct ExampleCase {
  const char* example;  // the folder under examples/
  const char* title;    // the window's title, a regular expression
  XGeometry content;    // on the 1280 x 800 screen, y down
  const char* quitKey;  // xdotool's name
  friend void PrintTo(const ExampleCase& c, std::ostream* os) { *os << c.example; }
};

// Points spread over a rectangle, a few pixels in from its edges.
std::vector<std::pair<int, int>> grid(const XGeometry& g) {
  std::vector<std::pair<int, int>> points;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 6; ++j) {
      points.emplace_back(g.x + 3 + (g.width - 7) * i / 7, g.y + 3 + (g.height - 7) * j / 5);
    }
  }
  return points;
}

class ExampleTest : public PlayerTest, public ::testing::WithParamInterface<ExampleCase> {};

TEST_P(ExampleTest, PacksPlaysAndQuitsWithItsKey) {
  const ExampleCase& c = GetParam();
  const auto app = packExample(c.example);
  PlayerProcess& player = launch(app);
  const auto window = waitForWindow(player, c.title);
  ASSERT_TRUE(window) << "no window titled " << c.title;
  const auto g = waitForGeometry(*window, [&](const XGeometry& seen) { return same(seen, c.content); });
  EXPECT_TRUE(g && same(*g, c.content)) << "content at " << (g ? describe(*g) : "nowhere") << ", expected "
                                        << describe(c.content);

  // Each picture shades from its bottom to its top at least, and none has
  // a pixel of pure black, the cleared surface over the bare screen: a
  // flat window background or an undrawn surface fails both.
  const auto points = grid(c.content);
  const auto drawn = [&](const lp::test::Screenshot& s, std::string* why) {
    std::set<std::uint32_t> colours;
    for (const auto& [x, y] : points) {
      if (s.pixel(x, y) == 0) {
        *why = "nothing drawn at " + std::to_string(x) + "," + std::to_string(y);
        return false;
      }
      colours.insert(s.pixel(x, y));
    }
    *why = std::to_string(colours.size()) + " colours over " + std::to_string(points.size()) + " points";
    return colours.size() >= 6;
  };
  std::string why;
  const auto first = screenshotUntil([&](const lp::test::Screenshot& s) { return drawn(s, &why); });
  ASSERT_TRUE(first);
  ASSERT_TRUE(drawn(*first, &why)) << why;
  // All three move with time: a later frame differs somewhere.
  const auto later = screenshotUntil([&](const lp::test::Screenshot& s) {
    for (const auto& [x, y] : points) {
      if (!near(rgbAt(s, x, y), rgbAt(*first, x, y), 2)) {
        return true;
      }
    }
    return false;
  });
  bool moved = false;
  for (const auto& [x, y] : points) {
    moved = moved || (later && !near(rgbAt(*later, x, y), rgbAt(*first, x, y), 2));
  }
  EXPECT_TRUE(moved) << "the picture stands still";

  ASSERT_TRUE(focus(*window));
  xdotool(std::string("key ") + c.quitKey);
  const auto status = player.waitForExit(kPatience);
  ASSERT_TRUE(status) << c.quitKey << " did not end the player";
  EXPECT_TRUE(status->exited && status->code == 0) << describe(*status);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleTest,
                         ::testing::Values(
                             // 800 x 500, titled, centred; Quit in the application menu.
                             ExampleCase{"isf-generator", "^Ring Generator$", {240, 150, 800, 500}, "ctrl+q"},
                             // 720 x 450; the script's title carries the launch number, and its
                             // q asks the player to quit.
                             ExampleCase{
                                 "protocol-window", "^Protocol Window \\(launch 1\\)$", {280, 175, 720, 450}, "q"},
                             // Borderless over the first screen; Escape quits.
                             ExampleCase{"kiosk", "^Aurora Kiosk$", {0, 0, 1280, 800}, "Escape"}),
                         [](const auto& info) {
                           std::string name = info.param.example;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

}  // namespace
}  // namespace lp::e2e

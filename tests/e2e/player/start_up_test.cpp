// A packed bundle starting up: its window where and as its options say,
// the composition drawn over the whole of it, and bundles that cannot play
// ending with a failure status rather than a crash or a hang.
#include "tests/e2e/player/player_fixture.h"

#include <fstream>

namespace lp::e2e {
namespace {

// The fixture shader, one colour over the frame: (0, 0.5, 1).
const char* const kSolid = "tests/e2e/player/fixtures/solid.fs";
const Rgb kTint{0, 128, 255};
// Mesa's software renderer and the 8-bit read-back: within 2 per channel.
constexpr int kTolerance = 2;

// The server's one screen.
constexpr int kScreenWidth = 1280, kScreenHeight = 800;

struct PlacementCase {
  const char* name;
  std::vector<std::string> options;  // lwpack arguments after the input
  XGeometry content;                 // X root coordinates, y down
  bool titled;
  bool above;  // kept above other windows (the level over a screen)
  friend void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }
};

class WindowPlacementTest : public PlayerTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(WindowPlacementTest, TheWindowOpensWhereAndAsTheOptionsSay) {
  const PlacementCase& c = GetParam();
  std::vector<std::string> args = {kSolid, "--name", "Solid Colour"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const auto app = packBundle(args, "Solid");
  PlayerProcess& player = launch(app);
  // The title is the composition's name, not the bundle's file name.
  const auto window = waitForWindow(player, "^Solid Colour$");
  ASSERT_TRUE(window) << "no window; the player " << (player.running() ? "runs" : "has ended");

  const auto g = waitForGeometry(*window, [&](const XGeometry& seen) { return same(seen, c.content); });
  EXPECT_TRUE(g && same(*g, c.content)) << "content at " << (g ? describe(*g) : "nowhere") << ", expected "
                                        << describe(c.content);

  std::optional<std::vector<int>> extents;
  lp::test::pollUntil(kPatience, [&] { return (extents = frameExtents(*window)).has_value(); });
  ASSERT_TRUE(extents) << "the window manager never framed the window";
  if (c.titled) {
    EXPECT_GT((*extents)[2], 0) << "no title bar";
  } else {
    EXPECT_EQ(*extents, (std::vector<int>{0, 0, 0, 0})) << "a border or title bar on a borderless window";
  }
  std::string state;
  lp::test::pollUntil(kPatience, [&] {
    state = lp::test::xprop(*window, "_NET_WM_STATE");
    return (state.find("_NET_WM_STATE_ABOVE") != std::string::npos) == c.above;
  });
  EXPECT_EQ(state.find("_NET_WM_STATE_ABOVE") != std::string::npos, c.above) << state;
  EXPECT_TRUE(player.running());
}

INSTANTIATE_TEST_SUITE_P(
    Options, WindowPlacementTest,
    ::testing::Values(
        // Titled, 512 x 384, centred on the main screen.
        PlacementCase{"noOptions", {}, {384, 208, 512, 384}, true, false},
        PlacementCase{"sizeFromOptions",
                      {"--set", "net.morvane.lw.width=800", "--set", "net.morvane.lw.height=500"},
                      {240, 150, 800, 500},
                      true,
                      false},
        // Below 16 a side takes its default.
        PlacementCase{"tooSmallSizeGivesTheDefault",
                      {"--set", "net.morvane.lw.width=15.9", "--set", "net.morvane.lw.height=0"},
                      {384, 208, 512, 384},
                      true,
                      false},
        PlacementCase{
            "borderlessWindowed", {"--set", "net.morvane.lw.borderless=true"}, {384, 208, 512, 384}, false, false},
        // Over a screen: exactly the screen, nothing around it, above the
        // rest.
        PlacementCase{
            "screenOne", {"--set", "net.morvane.lw.screen=1"}, {0, 0, kScreenWidth, kScreenHeight}, false, true},
        // The size options do not count there.
        PlacementCase{"borderlessOverScreenOneWithASize",
                      {"--set", "net.morvane.lw.screen=1", "--set", "net.morvane.lw.borderless=true", "--set",
                       "net.morvane.lw.width=300", "--set", "net.morvane.lw.height=200"},
                      {0, 0, kScreenWidth, kScreenHeight},
                      false,
                      true},
        // A screen past the last is the last.
        PlacementCase{"screenPastTheLastIsTheLast",
                      {"--set", "net.morvane.lw.screen=9", "--set", "net.morvane.lw.borderless=true"},
                      {0, 0, kScreenWidth, kScreenHeight},
                      false,
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerTest, TheCompositionIsDrawnOverTheWholeWindow) {
  const auto app = packBundle({kSolid, "--name", "Solid Colour"}, "Solid");
  PlayerProcess& player = launch(app);
  const auto window = waitForWindow(player, "^Solid Colour$");
  ASSERT_TRUE(window);
  const auto g = waitForGeometry(*window, [](const XGeometry& seen) { return seen.width == 512; });
  ASSERT_TRUE(g && g->width == 512) << (g ? describe(*g) : "no geometry");

  // The centre and the four corners of the content, two pixels in.
  const int left = g->x + 2, right = g->x + g->width - 3, top = g->y + 2, bottom = g->y + g->height - 3;
  const std::vector<std::pair<int, int>> points = {
      {g->x + g->width / 2, g->y + g->height / 2}, {left, top}, {right, top}, {left, bottom}, {right, bottom}};
  const auto shot = screenshotUntil([&](const lp::test::Screenshot& s) {
    for (const auto& [x, y] : points) {
      if (!near(rgbAt(s, x, y), kTint, kTolerance)) {
        return false;
      }
    }
    return true;
  });
  ASSERT_TRUE(shot) << "no screenshot";
  for (const auto& [x, y] : points) {
    EXPECT_TRUE(near(rgbAt(*shot, x, y), kTint, kTolerance))
        << "at " << x << "," << y << ": " << describe(rgbAt(*shot, x, y)) << ", expected " << describe(kTint);
  }
}

// How a good bundle is spoiled.
struct BrokenStubCase {
  const char* name;
  void (*spoil)(const std::filesystem::path& stub);
  friend void PrintTo(const BrokenStubCase& c, std::ostream* os) { *os << c.name; }
};

void removeStub(const std::filesystem::path& stub) { std::filesystem::remove(stub); }

void emptyStub(const std::filesystem::path& stub) { std::ofstream(stub, std::ios::trunc); }

// Every byte depends on the stored length: a cut one unscrambles to noise.
void cutStubShort(const std::filesystem::path& stub) {
  std::filesystem::resize_file(stub, std::filesystem::file_size(stub) - 1);
}

// Its first bytes changed: what unscrambles is no property list.
void damageStub(const std::filesystem::path& stub) {
  std::fstream file(stub, std::ios::in | std::ios::out | std::ios::binary);
  char head[16] = {};
  file.read(head, sizeof head);
  for (char& byte : head) {
    byte = static_cast<char>(byte ^ 0x5a);
  }
  file.seekp(0);
  file.write(head, sizeof head);
}

class BrokenBundleTest : public PlayerTest, public ::testing::WithParamInterface<BrokenStubCase> {};

TEST_P(BrokenBundleTest, ABundleThatCannotPlayEndsWithAFailureStatus) {
  const auto app = packBundle({kSolid, "--name", "Broken"}, "Broken");
  const std::filesystem::path stub = app / "Contents" / "Resources" / ".stub.qtz";
  ASSERT_TRUE(std::filesystem::exists(stub));
  GetParam().spoil(stub);

  PlayerProcess& player = launch(app);
  const auto status = player.waitForExit(kPatience);
  ASSERT_TRUE(status) << "the player still runs";
  EXPECT_TRUE(status->exited) << "ended by " << describe(*status);
  EXPECT_NE(status->code, 0) << describe(*status);
}

INSTANTIATE_TEST_SUITE_P(Stubs, BrokenBundleTest,
                         ::testing::Values(BrokenStubCase{"missing", removeStub}, BrokenStubCase{"empty", emptyStub},
                                           BrokenStubCase{"cutShort", cutStubShort},
                                           BrokenStubCase{"damaged", damageStub}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lp::e2e

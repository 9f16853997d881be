// What an unlucky user or an attacker meets: a player killed outright, a
// FIFO where a file should be, a shader that compiles for minutes. Nothing
// the user changed is lost, and nothing holds the player.
#include "tests/e2e/player/player_fixture.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>

namespace lp::e2e {
namespace {

const char* const kSolid = "tests/e2e/player/fixtures/solid.fs";
const char* const kCounter = "tests/e2e/player/fixtures/frame_counter.lua";

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The number a defaults file holds under `key`, or -1.
double storedNumber(const std::filesystem::path& file, const std::string& key) {
  const std::string text = readFile(file);
  std::smatch m;
  if (std::regex_search(text, m, std::regex("<key>" + key + "</key>\\s*<(?:integer|real)>([-0-9.eE+]+)</"))) {
    return std::stod(m[1]);
  }
  return -1;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(PlayerTest, PreferencesStoredWithEveryFrameSurviveAKill) {
  const auto app = packBundle({kSolid, "--script", kCounter, "--protocol", "--name", "Counter"}, "Counter");
  PlayerProcess& player = launch(app);
  ASSERT_TRUE(waitForWindow(player, "^Counter$"));
  // The render time counts from the first frame, which came before the
  // window was seen: at the kill it is at least 3 s.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  player.signal(SIGKILL);
  ASSERT_TRUE(player.waitForExit(kPatience));
  const auto defaults = defaultsFile(configHome(), "net.morvane.lw.app.Counter");
  EXPECT_GE(storedNumber(defaults, "renderTime"), 3.0 - 2.0) << readFile(defaults);
  EXPECT_GT(storedNumber(defaults, "frames"), 0) << readFile(defaults);
}

TEST_F(PlayerTest, AFifoAsTheStubEndsThePlayerAtOnceWithOneLine) {
  const auto app = packBundle({kSolid, "--name", "Piped"}, "Piped");
  const std::filesystem::path stub = app / "Contents" / "Resources" / ".stub.qtz";
  std::filesystem::remove(stub);
  ASSERT_EQ(::mkfifo(stub.c_str(), 0644), 0);
  const auto start = std::chrono::steady_clock::now();
  PlayerProcess& player = launch(app);
  const auto status = player.waitForExit(kPatience);
  ASSERT_TRUE(status) << "the FIFO holds the player";
  EXPECT_LT(secondsSince(start), 5.0);
  EXPECT_TRUE(status->exited && status->code == 1) << describe(*status);
  const std::string log = player.log();
  EXPECT_NE(log.find("it is a FIFO, not a regular file"), std::string::npos) << log;
}

TEST_F(PlayerTest, AMissingOrDanglingStubIsNamedInTheLog) {
  const struct {
    const char* name;
    bool dangling;
    const char* said;
  } cases[] = {{"missing", false, ".stub.qtz is missing"}, {"dangling", true, "which does not exist"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto app = packBundle({kSolid, "--name", "Gone"}, "Gone");
    const std::filesystem::path stub = app / "Contents" / "Resources" / ".stub.qtz";
    std::filesystem::remove(stub);
    if (c.dangling) std::filesystem::create_symlink(folder() / "nowhere.qtz", stub);
    PlayerProcess& player = launch(app);
    const auto status = player.waitForExit(kPatience);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 1) << describe(*status);
    const std::string log = player.log();
    EXPECT_NE(log.find(c.said), std::string::npos) << log;
    EXPECT_NE(log.find("there is no composition to play"), std::string::npos) << log;
  }
}

TEST_F(PlayerTest, AFifoAsThePreferencesIsMovedAsideAndThePlayerPlays) {
  const auto app = packBundle({kSolid, "--name", "Piped"}, "Piped");
  const auto defaults = defaultsFile(configHome(), "net.morvane.lw.app.Piped");
  std::filesystem::create_directories(defaults.parent_path());
  ASSERT_EQ(::mkfifo(defaults.c_str(), 0600), 0);
  PlayerProcess& player = launch(app);
  ASSERT_TRUE(waitForWindow(player, "^Piped$")) << player.log();
  const std::string log = player.log();
  EXPECT_NE(log.find("it is a FIFO, not a regular file"), std::string::npos) << log;
  player.signal(SIGTERM);
  const auto status = player.waitForExit(kPatience);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 0) << describe(*status);
}

TEST_F(PlayerTest, ASignalDuringALongCompileEndsThePlayerWithinFourSeconds) {
  // Some forty thousand lines: Mesa takes far longer than the test waits.
  std::ofstream shader(folder() / "slow.fs");
  shader << "/*{ \"ISFVSN\": \"2\" }*/\nvoid main() {\n  float x = isf_FragNormCoord.x;\n";
  for (int i = 0; i < 40000; ++i) shader << "  x = sin(x * 1." << i % 97 << ") + cos(x + " << i << ".0);\n";
  shader << "  gl_FragColor = vec4(x, x, x, 1.0);\n}\n";
  shader.close();
  const auto app = packBundle(
      {(folder() / "slow.fs").string(), "--name", "Slow", "--set", "net.morvane.lw.autosaveName=Slow"}, "Slow");
  PlayerProcess& player = launch(app);
  // Start-up has stored the window's frame by the time the compile runs.
  const auto defaults = defaultsFile(configHome(), "net.morvane.lw.app.Slow");
  lp::test::pollUntil(kPatience, [&] { return std::filesystem::exists(defaults); });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(player.running()) << player.log();
  const auto signalled = std::chrono::steady_clock::now();
  player.signal(SIGTERM);
  const auto status = player.waitForExit(kPatience);
  ASSERT_TRUE(status) << "the player still runs";
  EXPECT_LT(secondsSince(signalled), 4.0);
  EXPECT_FALSE(status->exited && status->code != 0) << describe(*status);
  EXPECT_TRUE(!status->exited ? status->signal == SIGTERM : true) << describe(*status);
  EXPECT_NE(readFile(defaults).find("NSWindow Frame Slow"), std::string::npos) << readFile(defaults);
}

}  // namespace
}  // namespace lp::e2e

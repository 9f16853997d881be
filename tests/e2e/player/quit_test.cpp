// Ending a playing bundle from outside it: closing its window, a
// termination signal. Each ends the process with status 0 and keeps the
// preferences the composition wrote, so that the next launch finds them.
// (The keys that quit are tried with the examples.)
#include "tests/e2e/player/player_fixture.h"

#include <signal.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace lp::e2e {
namespace {

// The protocol example counts its launches in its preferences.
const char* const kProtocolIdentifier = "net.morvane.lw.app.Protocol-Window";

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The integer a defaults file (an XML property list) holds under `key`, or
// -1 when it holds none.
long storedInteger(const std::filesystem::path& file, const std::string& key) {
  const std::string text = readFile(file);
  std::smatch m;
  if (std::regex_search(text, m, std::regex("<key>" + key + "</key>\\s*<integer>(-?[0-9]+)</integer>"))) {
    return std::stol(m[1]);
  }
  return -1;
}

// Asks the player to end through the window manager, as a click on the
// title bar's close button does.
void closeWindow(unsigned long window) { lp::test::run("wmctrl -i -c " + std::to_string(window)); }

TEST_F(PlayerTest, ClosingTheWindowEndsThePlayerAndTheNextLaunchFindsItsPreferences) {
  const auto app = packExample("protocol-window");
  const auto defaults = defaultsFile(configHome(), kProtocolIdentifier);
  for (int launchNumber = 1; launchNumber <= 2; ++launchNumber) {
    SCOPED_TRACE("launch " + std::to_string(launchNumber));
    PlayerProcess& player = launch(app);
    // The script reads the count at launch and shows it in the title.
    const std::string number = std::to_string(launchNumber);
    const auto window = waitForWindow(player, "^Protocol Window \\(launch " + number + "\\)$");
    ASSERT_TRUE(window) << "no window with this launch's number";
    closeWindow(*window);
    const auto status = player.waitForExit(kPatience);
    ASSERT_TRUE(status) << "closing the window did not end the player";
    EXPECT_TRUE(status->exited && status->code == 0) << describe(*status);
    EXPECT_EQ(storedInteger(defaults, "launchCount"), launchNumber) << readFile(defaults);
  }
}

struct SignalCase {
  const char* name;
  int signo;
  friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }
};

class TerminationSignalTest : public PlayerTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(TerminationSignalTest, ASignalEndsThePlayerAsTheQuitCommandDoes) {
  const auto app = packExample("protocol-window");
  PlayerProcess& player = launch(app);
  // The title shows that the composition's outputs, the preference with
  // them, have been applied.
  ASSERT_TRUE(waitForWindow(player, "^Protocol Window \\(launch 1\\)$"));
  player.signal(GetParam().signo);
  const auto status = player.waitForExit(kPatience);
  ASSERT_TRUE(status) << "the player still runs";
  EXPECT_TRUE(status->exited && status->code == 0) << describe(*status);
  const auto defaults = defaultsFile(configHome(), kProtocolIdentifier);
  EXPECT_EQ(storedInteger(defaults, "launchCount"), 1) << readFile(defaults);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalTest,
                         ::testing::Values(SignalCase{"term", SIGTERM}, SignalCase{"interrupt", SIGINT},
                                           SignalCase{"hangUp", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lp::e2e

#include "platform/backends/backend.h"

#include "platform/appkit/windows/window_system.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/graphics/display_services.h"
#include "platform/graphics/gl_service.h"
#include "platform/video/display_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(BackendTableTest, ListsEachBackendOnceWithTheDefaultFirst) {
  const auto table = lp::backendTable();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_STREQ(table[0].name, "sdl");
  EXPECT_STREQ(table[1].name, "headless");
  for (const lp::BackendEntry& entry : table) EXPECT_NE(entry.make, nullptr) << entry.name;
}

TEST(BackendTableTest, TheEnvironmentValueChoosesAndAnUnknownNameIsOneLineAndTheDefault) {
  struct Case {
    const char* requested;
    const char* chosen;
    std::string complaint;
  };
  const Case cases[] = {
      {nullptr, "sdl", ""},
      {"", "sdl", ""},
      {"headless", "headless", ""},
      {"sdl", "sdl", ""},
      {"Headless", "sdl", "Lumenplay: unknown backend \"Headless\" in LUMENPLAY_BACKEND, using \"sdl\""},
      {"vulkan9", "sdl", "Lumenplay: unknown backend \"vulkan9\" in LUMENPLAY_BACKEND, using \"sdl\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested != nullptr ? c.requested : "(unset)");
    const lp::BackendChoice choice = lp::chooseBackend(c.requested);
    ASSERT_NE(choice.entry, nullptr);
    EXPECT_STREQ(choice.entry->name, c.chosen);
    EXPECT_EQ(choice.complaint, c.complaint);
  }
  EXPECT_STREQ(lp::backendName(), "") << "choosing installs nothing";
}

// Each of the following runs in a child process of its own: a backend is
// installed once per process.
class BackendInstallTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(BackendInstallTest, EveryAccessorAssertsBeforeABackendIsInstalled) {
  EXPECT_DEATH(lp::displayServices(), "no backend is installed");
  EXPECT_DEATH(lp::glService(), "no backend is installed");
  EXPECT_DEATH(lp::displayClock(), "no backend is installed");
  EXPECT_DEATH(lp::windowSystem(), "no backend is installed");
}

TEST_F(BackendInstallTest, InstallingHandsEveryServiceToItsRoomOnce) {
  EXPECT_EXIT(
      {
        lp::installBackend(lp::headless::makeBackend());
        lp::headless::requireHeadlessBackend();
        const bool served = !lp::displayServices().displays().empty();
        (void)lp::displayClock();
        (void)lp::glService();
        (void)lp::windowSystem();
        std::exit(served && std::strcmp(lp::backendName(), "headless") == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_DEATH(
      {
        lp::installBackend(lp::headless::makeBackend());
        lp::installBackend(lp::headless::makeBackend());
      },
      "a backend is installed once per process");
}

TEST_F(BackendInstallTest, TheEnvironmentChoosesTheInstalledBackend) {
  EXPECT_EXIT(
      {
        setenv("LUMENPLAY_BACKEND", "headless", 1);
        lp::installBackendFromEnvironment();
        std::fprintf(stderr, "installed=%s\n", lp::backendName());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "installed=headless");
}

}  // namespace

#include "platform/graphics/backend_registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Each case chooses the backend in a child process of its own, since the
// choice is made once per process.
class BackendRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void chooseAndReport(const char* environment)
{
    if (environment != nullptr) {
        setenv("LUMENPLAY_BACKEND", environment, 1);
    } else {
        unsetenv("LUMENPLAY_BACKEND");
    }
    lp::ensureBackendInstalled();
    lp::ensureBackendInstalled();
    std::fprintf(stderr, "chosen=%s\n", lp::backendName());
    std::exit(0);
}

TEST_F(BackendRegistryTest, HeadlessIsRegisteredAndNothingIsInstalledBeforeTheFirstUse)
{
    EXPECT_TRUE(lp::isBackendRegistered("headless"));
    EXPECT_FALSE(lp::isBackendRegistered("nope"));
    EXPECT_STREQ(lp::backendName(), "");
}

TEST_F(BackendRegistryTest, TheEnvironmentChoosesTheBackend)
{
    EXPECT_EXIT(chooseAndReport("headless"), ::testing::ExitedWithCode(0), "chosen=headless");
}

TEST(BackendChoiceTest, UnsetTakesTheDefaultAndAnUnknownNameIsOneLineAndTheDefault)
{
    const char* fallback = lp::isBackendRegistered("sdl") ? "sdl" : "headless";
    struct Case {
        const char* requested;
        const char* chosen;
        std::string complaint;
    };
    const Case cases[] = {
        {nullptr, fallback, ""},
        {"", fallback, ""},
        {"headless", "headless", ""},
        {"vulkan9", fallback,
         std::string("Lumenplay: unknown backend \"vulkan9\" in LUMENPLAY_BACKEND, using \"") + fallback + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested != nullptr ? c.requested : "(unset)");
        std::string complaint = "stale";
        EXPECT_STREQ(lp::chooseBackend(c.requested, &complaint), c.chosen);
        EXPECT_EQ(complaint, c.complaint);
        EXPECT_EQ(complaint.find('\n'), std::string::npos) << "one line";
    }
    EXPECT_STREQ(lp::backendName(), "") << "choosing installs nothing";
}

} // namespace

#include "platform/graphics/backend_registry.h"

#include <gmock/gmock.h>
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

TEST_F(BackendRegistryTest, AnUnknownNameIsOneErrorLineAndTheDefault)
{
    const char* fallback = lp::isBackendRegistered("sdl") ? "sdl" : "headless";
    const std::string expected = std::string("unknown backend \"vulkan9\" in LUMENPLAY_BACKEND, using \"") +
                                 fallback + "\"\nchosen=" + fallback;
    EXPECT_EXIT(chooseAndReport("vulkan9"), ::testing::ExitedWithCode(0), ::testing::HasSubstr(expected));
}

TEST_F(BackendRegistryTest, UnsetTakesSdlWhenLinkedElseHeadless)
{
    const std::string expected = std::string("chosen=") + (lp::isBackendRegistered("sdl") ? "sdl" : "headless");
    EXPECT_EXIT(chooseAndReport(nullptr), ::testing::ExitedWithCode(0), ::testing::HasSubstr(expected));
}

} // namespace

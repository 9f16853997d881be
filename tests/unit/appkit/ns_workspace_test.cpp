#include "platform/appkit/app/ns_workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backends/headless/headless_control.h"
#include "platform/foundation/ns_url.h"

namespace {

// Records what would have been opened, instead of opening it.
class RecordingOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    NSWorkspace::setURLOpenerForTesting([this](const std::string& address) {
      opened.push_back(address);
      return answer;
    });
  }
  void TearDown() override { NSWorkspace::setURLOpenerForTesting({}); }

  std::vector<std::string> opened;
  bool answer = true;
};

TEST_F(RecordingOpener, HandsWebMailAndFileAddressesOnVerbatim) {
  const char* addresses[] = {
      "https://example.org/lumenplay/help.html",
      "HTTP://EXAMPLE.ORG/",
      "mailto:help@example.org?subject=Lumenplay",
      "file:///usr/share/doc/lumenplay/index.html",
      // Harmless because it reaches no shell: it arrives as one string.
      "https://example.org/$(reboot);rm&x=1",
  };
  for (const char* address : addresses) {
    Ref<NSURL> url = NSURL::URLWithString(address);
    ASSERT_TRUE(url) << address;
    EXPECT_TRUE(NSWorkspace::sharedWorkspace()->openURL(url)) << address;
  }
  EXPECT_EQ(opened, std::vector<std::string>(std::begin(addresses), std::end(addresses)));
}

TEST_F(RecordingOpener, RefusesOtherSchemesWithOneLine) {
  for (const char* address : {"javascript:alert(document.cookie)", "data:text/html,x", "ftp://example.org/",
                              "x-man-page://xterm", "vbscript:msgbox"}) {
    Ref<NSURL> url = NSURL::URLWithString(address);
    ASSERT_TRUE(url) << address;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(NSWorkspace::sharedWorkspace()->openURL(url)) << address;
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("is not opened"), std::string::npos) << logged;
    EXPECT_EQ(logged.find('\n'), logged.size() - 1) << "one line: " << logged;
  }
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(NSWorkspace::sharedWorkspace()->openURL(nullptr));
  // A command line with a shell trick is no URL at all, so it never gets
  // as far as the workspace.
  EXPECT_FALSE(NSURL::URLWithString("`xterm`"));
  EXPECT_FALSE(NSURL::URLWithString("http://x/ ; xterm"));
}

TEST_F(RecordingOpener, AnswersWhetherTheOpenerHandedItOn) {
  answer = false;
  EXPECT_FALSE(NSWorkspace::sharedWorkspace()->openURL(NSURL::URLWithString("https://example.org/")));
  EXPECT_EQ(opened.size(), 1u);
}

TEST(NSWorkspace, HandsAcceptedAddressesToTheWindowSystem) {
  const size_t before = lp::headless::openedURLs().size();
  NSWorkspace* workspace = NSWorkspace::sharedWorkspace();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(workspace->openURL(NSURL::URLWithString("javascript:void(0)")));
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(workspace->openURL(NSURL::URLWithString("https://example.org/help")));
  const std::vector<std::string> opened = lp::headless::openedURLs();
  ASSERT_EQ(opened.size(), before + 1);
  EXPECT_EQ(opened.back(), "https://example.org/help");
}

}  // namespace

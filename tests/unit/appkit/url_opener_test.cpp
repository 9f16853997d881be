#include "platform/appkit/app/url_opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

TEST(OpenableAddress, PassesWebMailAndFileAddressesOnly) {
  struct Case {
    const char* address;
    bool openable;
  };
  const Case cases[] = {
      {"https://example.org/help", true},
      {"http://example.org", true},
      {"HTTPS://EXAMPLE.ORG/", true},
      {"mailto:help@example.org", true},
      {"file:///usr/share/doc/index.html", true},
      {"file:/tmp/a.html", true},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"data:text/html,<script>x</script>", false},
      {"ftp://example.org/", false},
      {"x-terminal-emulator:", false},
      {"example.org/help", false},
      {"/usr/bin/xterm", false},
      {"-e", false},
      {"", false},
      {"http://", false},
      {"mailto:", false},
      {"http:example.org", false},
      // What a shell would split or run, and what no URL holds unescaped.
      {"http://example.org/ --help", false},
      {"http://example.org/\nrm -rf ~", false},
      {"http://example.org/\tx", false},
      {"https://example.org/\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    const lp::Result<void> openable = lp::checkOpenableAddress(c.address);
    EXPECT_EQ(openable.ok(), c.openable) << c.address;
    if (!c.openable) {
      EXPECT_FALSE(openable.error().empty()) << c.address;
      EXPECT_EQ(openable.error().find('\n'), std::string::npos) << c.address;
    }
  }
}

// Puts a recording xdg-open first on PATH for the length of a test: it
// writes its argument count, each argument in brackets and where its
// standard output went, then renames the record into place so that the
// test never reads half of it.
class FakeXdgOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("lp_xdg_open_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    const fs::path script = dir_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                             "d=$(dirname \"$0\")\n"
                             "i=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1)\n"
                             "{ echo \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done;\n"
                             "  echo \"$i\"; echo \"$o\"; } > \"$d/record.tmp\"\n"
                             "mv \"$d/record.tmp\" \"$d/record\"\n";
    ::chmod(script.c_str(), 0755);
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "/usr/bin:/bin";
    ::setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", oldPath_.c_str(), 1);
    fs::remove_all(dir_);
  }

  // The fake's record, once it has written one (or empty after a while).
  std::string waitForRecord() {
    const fs::path record = dir_ / "record";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
  std::string oldPath_;
};

TEST_F(FakeXdgOpen, AddressArrivesAsOneArgumentAndIsNeverRun) {
  // Openable by the rules above, and full of what a shell would run.
  const std::string address =
      "http://example.org/?q=$(touch${IFS}" + (dir_ / "pwned").string() + ");touch${IFS}pwned`id`|tee&&x'\"";
  ASSERT_TRUE(lp::checkOpenableAddress(address).ok());
  ASSERT_TRUE(lp::launchXdgOpen(address));
  EXPECT_EQ(waitForRecord(), "1\n[" + address + "]\n/dev/null\n/dev/null\n");
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

TEST_F(FakeXdgOpen, MissingOpenerAnswersFalse) {
  ::setenv("PATH", (dir_ / "empty").string().c_str(), 1);
  EXPECT_FALSE(lp::launchXdgOpen("https://example.org/"));
}

}  // namespace

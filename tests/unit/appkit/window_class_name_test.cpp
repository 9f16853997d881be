// The class the desktop groups the program's windows by: the main
// bundle's identifier, given to the window system when the application is
// made; the executable's name without one.
//
// The application is made once per process, so only the first test here
// makes it (ctest runs each test in a process of its own anyway).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/windows/window_class_name.h"
#include "platform/backends/headless/headless_control.h"
#include "platform/foundation/ns_bundle.h"

namespace {

namespace fs = std::filesystem;

// A bundle whose Info.plist holds `entries` (XML lines of its dictionary).
class Bundle {
 public:
  Bundle(const char* name, const std::string& entries)
      : root_(fs::temp_directory_path() / ("lp_class_" + std::to_string(::getpid()) + name)) {
    fs::create_directories(root_ / "Player.app/Contents");
    std::ofstream(root_ / "Player.app/Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << entries << "</dict>\n</plist>\n";
  }
  ~Bundle() { fs::remove_all(root_); }
  std::string path() const { return (root_ / "Player.app").string(); }

 private:
  fs::path root_;
};

TEST(WindowClassName, TheApplicationNamesItsWindowsByTheMainBundlesIdentifier) {
  Bundle bundle("main", "<key>CFBundleIdentifier</key><string>net.example.Panels</string>\n");
  NSBundle::setMainBundlePathForTesting(bundle.path());
  NSApplication::sharedApplication();
  EXPECT_EQ(lp::headless::windowClassName(), "net.example.Panels");
  NSBundle::setMainBundlePathForTesting(nullptr);
}

TEST(WindowClassName, WithoutAnIdentifierTheExecutablesNameIsTheClass) {
  const std::string program = fs::read_symlink("/proc/self/exe").filename().string();
  struct Case {
    const char* name;
    const char* entries;
  };
  const Case cases[] = {{"none", ""}, {"empty", "<key>CFBundleIdentifier</key><string></string>\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle(c.name, c.entries);
    Ref<NSBundle> b = NSBundle::bundleWithPath(bundle.path());
    ASSERT_TRUE(b);
    EXPECT_EQ(lp::appkit::windowClassNameFor(b), program);
  }
  EXPECT_EQ(lp::appkit::windowClassNameFor(nullptr), program);
}

}  // namespace

// The names the desktop knows the program's windows by (the executable's
// name, until the player gives its display name as the class) and the icon
// the application shows, given to the window system when it is made.
//
// The application is made once per process, so only the first test here
// makes it (ctest runs each test in a process of its own anyway).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/appkit/app/application_icon.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/media/image_codec.h"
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

TEST(WindowClassName, TheApplicationNamesItsWindowsByItsExecutableAndShowsItsIcon) {
  Bundle bundle("main",
                "<key>CFBundleExecutable</key><string>Panels</string>\n"
                "<key>CFBundleIconFile</key><string>Panels</string>\n");
  // A 40 x 20 icon: square sizes up to its own, the smallest too.
  lp::RasterImage icon{40, 20, std::vector<uint8_t>(40 * 20 * 4, 200)};
  fs::create_directories(bundle.path() + "/Contents/Resources");
  const std::vector<uint8_t> tiff = lp::encodeTiff(icon).value();
  std::ofstream(bundle.path() + "/Contents/Resources/Panels.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(tiff.data()), static_cast<std::streamsize>(tiff.size()));
  NSBundle::setMainBundlePathForTesting(bundle.path());
  NSApplication::sharedApplication();
  EXPECT_EQ(lp::headless::windowInstanceName(), "Panels");
  EXPECT_EQ(lp::headless::windowClassName(), "Panels");
  EXPECT_EQ(lp::headless::applicationIconSizes(), (std::vector<int>{32, 16}));
  NSBundle::setMainBundlePathForTesting(nullptr);
}

TEST(WindowClassName, WithoutAnExecutableTheProgramsNameIsTheInstance) {
  const std::string program = fs::read_symlink("/proc/self/exe").filename().string();
  Bundle bundle("none", "");
  Ref<NSBundle> b = NSBundle::bundleWithPath(bundle.path());
  ASSERT_TRUE(b);
  EXPECT_EQ(lp::appkit::windowInstanceNameFor(b), program);
  EXPECT_EQ(lp::appkit::windowInstanceNameFor(nullptr), program);
}

TEST(ApplicationIcon, SizesAreSquareCentredAndAveraged) {
  // Left half opaque red, right half transparent green: averaged, the
  // transparent half lends no colour.
  lp::RasterImage icon{64, 32, std::vector<uint8_t>(64 * 32 * 4, 0)};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = &icon.rgba[(std::size_t(y) * 64 + std::size_t(x)) * 4];
      if (x < 32) {
        p[0] = 255, p[3] = 255;
      } else {
        p[1] = 255;
      }
    }
  }
  const std::vector<lp::RasterImage> sizes = lp::appkit::iconSizesFor(icon);
  ASSERT_EQ(sizes.size(), 4u);  // 64, 48, 32 and 16
  EXPECT_EQ(sizes[0].width, 64);
  EXPECT_EQ(sizes[2].width, 32);
  EXPECT_EQ(sizes[2].height, 32);
  const lp::RasterImage& s = sizes[2];
  auto at = [&](int x, int y) { return &s.rgba[(std::size_t(y) * 32 + std::size_t(x)) * 4]; };
  // 32 x 16 picture centred: rows 0..7 and 24..31 are empty.
  EXPECT_EQ(at(5, 3)[3], 0);
  EXPECT_EQ(at(5, 12)[0], 255);
  EXPECT_EQ(at(5, 12)[3], 255);
  // The column straddling the halves: half covered, all red.
  EXPECT_EQ(at(16, 12)[3], 0);
  EXPECT_EQ(at(15, 12)[0], 255);
  EXPECT_TRUE(lp::appkit::iconSizesFor(lp::RasterImage{}).empty());
}

}  // namespace

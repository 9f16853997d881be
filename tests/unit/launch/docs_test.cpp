// The examples of the options reference, the author's page and the
// protocol page do what the pages say: each command is taken from its page
// (the block after "<!-- example: NAME -->") and run on the example files
// in docs/examples, and each Lua listing is the example file it names.
#include <gtest/gtest.h>

#include "platform/appkit/media/image_codec.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/value_conversions.h"
#include "tests/unit/lwpack/lwpack_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace lp::lwpack::testing;

std::string docsFolder() {
  const char* source = std::getenv("LUMENPLAY_SOURCE_DIR");
  return std::string(source ? source : ".") + "/docs";
}

// The fenced block after the page's marker for `name`.
std::string exampleBlock(const std::string& page, const std::string& name) {
  const std::string text = readText(docsFolder() + "/" + page);
  const std::size_t marker = text.find("<!-- example: " + name + " -->");
  if (marker == std::string::npos) return {};
  const std::size_t open = text.find("```", marker);
  const std::size_t start = text.find('\n', open) + 1;
  const std::size_t close = text.find("```", start);
  return text.substr(start, close - start);
}

// A command line as a shell would split it (blanks, double quotes); the
// first word is the program.
std::vector<std::string> words(const std::string& command) {
  std::vector<std::string> out;
  std::string word;
  bool quoted = false, any = false;
  for (char c : command) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\n')) {
      if (any) out.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) out.push_back(word);
  return out;
}

class Docs : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& entry : fs::directory_iterator(docsFolder() + "/examples")) {
      fs::copy_file(entry.path(), folder_.path() / entry.path().filename());
    }
  }
  // Runs the page's command in the folder of the example files.
  ToolRun run(const std::string& page, const std::string& name) {
    std::vector<std::string> args = words(exampleBlock(page, name));
    EXPECT_FALSE(args.empty()) << "no example " << name << " in " << page;
    if (args.empty()) return {};
    const std::string program = args.front();
    args.erase(args.begin());
    return runTool(builtToolPath(program), args, folder_.path());
  }
  std::array<int, 3> pixel(const std::string& file, int x, int y) {
    const std::vector<std::uint8_t> bytes = readBytes(folder_ / file);
    const auto image = lp::decodeImage(bytes.data(), bytes.size());
    if (!image) return {-1, -1, -1};
    const std::uint8_t* p = &image->rgba[(static_cast<std::size_t>(y) * image->width + x) * 4];
    return {p[0], p[1], p[2]};
  }

  ScratchFolder folder_;
};

TEST_F(Docs, TheOptionsExamplePacksWithEveryValueOfItsKind) {
  const ToolRun packed = run("options.md", "options");
  ASSERT_EQ(packed.status, 0) << packed.err;
  const ToolRun extracted = runLwpack({"--extract", "Wide.app", "-o", "-"}, folder_.path());
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  Ref<NSObject> plist = NSPropertyListSerialization::propertyListFromData(
      NSData::dataWithBytes(extracted.out.data(), extracted.out.size()), NSPropertyListImmutable, nullptr, nullptr);
  const auto* top = lp::as<NSDictionary>(plist.get());
  ASSERT_TRUE(top);
  EXPECT_EQ(lp::intValue(top->objectForKey("net.morvane.lw.width")), 800);
  EXPECT_TRUE(lp::boolValue(top->objectForKey("net.morvane.lw.resizable")));
  EXPECT_NEAR(lp::doubleValue(top->objectForKey("net.morvane.lw.aspectRatio")), 1.7778, 1e-9);
  EXPECT_EQ(lp::as<NSString>(top->objectForKey("name"))->str(), "Wide Gradient");
}

TEST_F(Docs, TheRenderAndEventExamplesDrawWhatThePageSays) {
  const ToolRun rendered = run("authoring.md", "render");
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  // The gradient: dark on the left, the tint on the right.
  EXPECT_LT(pixel("gradient-02.png", 1, 16)[2], 20);
  EXPECT_GT(pixel("gradient-02.png", 62, 16)[2], 230);

  const ToolRun events = run("authoring.md", "events");
  ASSERT_EQ(events.status, 0) << events.err;
  EXPECT_EQ(pixel("events-0.png", 5, 5), (std::array<int, 3>{0, 0, 0}));
  EXPECT_NEAR(pixel("events-1.png", 5, 5)[0], 64, 2);                       // the click at x = 50 of 200
  EXPECT_EQ(pixel("events-3.png", 5, 5), (std::array<int, 3>{0, 255, 0}));  // the space bar
  EXPECT_NE(readText(folder_ / "events.lua").find(exampleBlock("protocol.md", "events-lua")), std::string::npos)
      << "the protocol page's listing is not examples/events.lua";
}

TEST_F(Docs, TheProtocolExampleReadsTheWindowsSize) {
  const std::string listing = exampleBlock("protocol.md", "window-size");
  ASSERT_FALSE(listing.empty());
  EXPECT_NE(readText(folder_ / "window-size.lua").find(listing), std::string::npos);
  const ToolRun run = runTool(
      builtToolPath("lumenplay"),
      {"--script", "window-size.lua", "--protocol", "--render", "size.png", "--frames", "1", "--size", "400x300"},
      folder_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto p = pixel("size.png", 5, 5);
  EXPECT_NEAR(p[0], 102, 2);  // 400 / 1000
  EXPECT_NEAR(p[1], 77, 2);   // 300 / 1000
}

TEST_F(Docs, PrintWritesOneLineNamedAfterThePatch) {
  const ToolRun printed = run("protocol.md", "print");
  ASSERT_EQ(printed.status, 0) << printed.err;
  EXPECT_NE(printed.err.find("composer: patch 'script' (Lua) prints: time\t0.0\tmouse\t0.0\t0.0\n"), std::string::npos)
      << printed.err;
}

// The man pages are made from the programs' --help at build time.
TEST(ManPages, HoldEveryOptionAndKey) {
  const char* dir = std::getenv("LUMENPLAY_BINARY_DIR");
  const fs::path man = fs::path(dir ? dir : ".") / "man";
  if (!fs::exists(man)) GTEST_SKIP() << "help2man is not installed, so no man page was made";
  const std::string player = readText((man / "lumenplay.1").string());
  const std::string packer = readText((man / "lwpack.1").string());
  EXPECT_TRUE(player.starts_with(".\\\" DO NOT MODIFY")) << player.substr(0, 80);
  for (const char* option : {"\\-\\-watch", "\\-\\-render", "\\-\\-events", "\\-\\-input", "net.morvane.lw.width"}) {
    EXPECT_NE(player.find(option), std::string::npos) << option;
  }
  for (const char* option : {"\\-\\-no\\-check", "\\-\\-extract", "net.morvane.lw.escToExit"}) {
    EXPECT_NE(packer.find(option), std::string::npos) << option;
  }
}

}  // namespace

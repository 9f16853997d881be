// Drags from another application through XDND, from a real drag source
// (lp_xdnd_source, built with the tests): the window system asks before it
// answers the source, takes files only from a list of file URIs, decodes
// them, and drops nothing the window refused.
#include "tests/integration/sdl/sdl_fixture.h"

#include "platform/appkit/app/ns_dragging.h"

#include <atomic>
#include <thread>

namespace lp::test {
namespace {

constexpr NSUInteger kTitled = 1;

// Answers drags as the render view does: copy where the source offers the
// generic operation, none otherwise.
class AnsweringSink final : public WindowEventSink {
 public:
  void handleWindowSystemEvent(const WindowSystemEvent& event) override {
    if (const auto* drag = std::get_if<DragEnteredEvent>(&event)) {
      asked.push_back(*drag);
      ws().answerDrag(drag->window,
                      (drag->sourceOperationMask & NSDragOperationGeneric) ? NSDragOperationCopy : NSDragOperationNone);
    } else if (const auto* drop = std::get_if<FileDropEvent>(&event)) {
      drops.push_back(*drop);
    }
  }
  static WindowSystem& ws() { return windowSystem(); }

  std::vector<DragEnteredEvent> asked;
  std::vector<FileDropEvent> drops;
};

class SdlDropTest : public SdlBackendTest {
 protected:
  void SetUp() override {
    SdlBackendTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    const char* binary = std::getenv("LUMENPLAY_BINARY_DIR");
    ASSERT_NE(binary, nullptr);
    source_ = std::string(binary) + "/tests/lp_xdnd_source";
    // Content at X (100, 300), 400 x 300.
    window_ = showWindow(NSMakeRect(100, 200, 400, 300 + ws().titleBarHeight()), kTitled, "drops");
    ws().setAcceptsFileDrops(window_, true);
    ws().setEventSink(&answering_);
  }

  void TearDown() override {
    ws().setEventSink(&sink());
    SdlBackendTest::TearDown();
  }

  // Drags `data` of `type` over the window's content at X (300, 450)
  // and drops it where accepted; what the source said.
  std::string drag(const std::string& type, const std::string& actions, const std::string& data) {
    std::string said;
    std::atomic<bool> done{false};
    std::thread source([&] {
      said = run(source_ + " " + std::to_string(xid(window_)) + " 300 450 " + type + " " + actions + " '" + data + "'");
      done = true;
    });
    pump(15.0, [&] { return done.load(); });
    source.join();
    pump(0.1);
    return said;
  }

  std::string source_;
  NativeWindow* window_ = nullptr;
  AnsweringSink answering_;
};

TEST_F(SdlDropTest, FileUrisAreAskedAboutThenDroppedDecodedAndWhatIsNoLocalFileIsLeftOut) {
  const std::string list =
      "file://localhost/tmp/lp%20drop/a%20b.txt\r\n# a comment\r\n"
      "file:///tmp/%C3%BC.txt\r\nfile://elsewhere/tmp/c\r\nhttp://example.com/d\r\n";
  const std::string said = drag("text/uri-list", "copy,move", list);
  EXPECT_EQ(said, "accepted XdndActionCopy\nfinished XdndActionCopy\n");
  ASSERT_EQ(answering_.asked.size(), 1u);
  EXPECT_EQ(answering_.asked[0].window, window_);
  EXPECT_EQ(answering_.asked[0].sourceOperationMask,
            NSDragOperationCopy | NSDragOperationGeneric | NSDragOperationMove);
  EXPECT_DOUBLE_EQ(answering_.asked[0].location.x, 300);
  EXPECT_DOUBLE_EQ(answering_.asked[0].location.y, 800 - 450);
  ASSERT_EQ(answering_.drops.size(), 1u);
  EXPECT_EQ(answering_.drops[0].window, window_);
  EXPECT_EQ(answering_.drops[0].paths, (std::vector<std::string>{"/tmp/lp drop/a b.txt", "/tmp/\xC3\xBC.txt"}));
}

struct RefusedCase {
  const char* name;
  const char* type;
  const char* actions;
  const char* data;
  bool asked;  // whether the window was asked at all
};

class SdlRefusedDropTest : public SdlDropTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(SdlRefusedDropTest, NothingIsDropped) {
  const RefusedCase& c = GetParam();
  EXPECT_EQ(drag(c.type, c.actions, c.data), "refused\n");
  EXPECT_EQ(answering_.asked.size(), c.asked ? 1u : 0u);
  EXPECT_TRUE(answering_.drops.empty());
}

INSTANTIATE_TEST_SUITE_P(Drags, SdlRefusedDropTest,
                         ::testing::Values(
                             // Text is never taken for files, whatever lines it holds.
                             RefusedCase{"text", "text/plain", "copy", "hello world\r\nrm -rf /", false},
                             RefusedCase{"textAsUtf8", "UTF8_STRING", "copy", "/etc/passwd", false},
                             // The render view takes a copy only where the source also allows
                             // the generic operation; a move-only drag is refused.
                             RefusedCase{"moveOnly", "text/uri-list", "move", "file:///tmp/a", true},
                             RefusedCase{"linkOnly", "text/uri-list", "link", "file:///tmp/a", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SdlDropTest, AWindowThatTakesNoDropsIsNotOffered) {
  ws().setAcceptsFileDrops(window_, false);
  EXPECT_EQ(drag("text/uri-list", "copy", "file:///tmp/a"), "refused\n");
  EXPECT_TRUE(answering_.asked.empty());
  EXPECT_TRUE(answering_.drops.empty());
}

}  // namespace
}  // namespace lp::test

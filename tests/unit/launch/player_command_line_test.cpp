// The player's command line outside a bundle, its event scripts and frame
// names, and the watcher that tells it a source was saved.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "authoring/source_error.h"
#include "launch/frame_render.h"
#include "launch/player_command_line.h"
#include "launch/source_watcher.h"
#include "platform/foundation/value_conversions.h"

namespace {

namespace fs = std::filesystem;
using namespace lp::launch;
using lp::authoring::SourceError;
using lp::authoring::UsageError;

PlayRequest parse(std::vector<std::string> args) { return parsePlayerCommandLine(args); }

TEST(PlayerCommandLine, ReadsASourceWithThePackersOptions) {
  const PlayRequest p = parse(
      {"shader.fs", "--script=s.lua", "--protocol", "--set", "net.morvane.lw.width=800", "--name", "Demo", "--watch"});
  EXPECT_EQ(p.action, PlayRequest::Action::PlaySource);
  EXPECT_EQ(p.source.input, "shader.fs");
  EXPECT_EQ(p.source.script, "s.lua");
  EXPECT_TRUE(p.source.protocol);
  EXPECT_TRUE(p.watch);
  ASSERT_EQ(p.source.compositionEntries.size(), 2u);
  EXPECT_EQ(lp::intValue(p.source.compositionEntries[0].value.get()), 800);

  const PlayRequest r = parse({"shader.fs", "--render", "out/f-%04d.png", "--frames", "12", "--fps", "24", "--size",
                               "320x200", "--time", "1.5", "--events", "e.txt"});
  EXPECT_EQ(r.action, PlayRequest::Action::Render);
  EXPECT_EQ(r.render.frames, 12);
  EXPECT_EQ(r.render.fps, 24);
  EXPECT_EQ(r.render.width, 320);
  EXPECT_EQ(r.render.height, 200);
  EXPECT_EQ(r.render.startTime, 1.5);
  EXPECT_EQ(r.render.events, "e.txt");

  const PlayRequest b = parse({"Demo.app/"});
  EXPECT_EQ(b.action, PlayRequest::Action::PlayBundle);
  EXPECT_EQ(b.bundle, "Demo.app");
  EXPECT_EQ(parse({"--script", "s.lua"}).action, PlayRequest::Action::PlaySource);
  // --help answers whatever follows it.
  EXPECT_EQ(parse({"x.fs", "--help", "--bogus"}).action, PlayRequest::Action::Help);
}

TEST(PlayerCommandLine, RefusesWhatItCannotMean) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{}, "nothing to play"},
      {{"a.fs", "b.fs"}, "more than one file"},
      {{"a.fs", "--bogus"}, "unknown option --bogus"},
      {{"a.fs", "--set", "width=3"}, "did you mean \"net.morvane.lw.width\""},
      {{"a.fs", "--set", "net.morvane.lw.width=wide"}, "takes a number"},
      {{"a.fs", "--watch=yes"}, "--watch takes no value"},
      {{"Demo.app", "--set", "name=x"}, "a bundle plays with its own options"},
      {{"a.fs", "--frames", "3"}, "--frames goes with --render"},
      {{"a.fs", "--render", "f-%d.png"}, "needs --frames"},
      {{"a.fs", "--render", "f.png", "--frames", "2"}, "give a pattern with %d"},
      {{"a.fs", "--render", "f-%s.png", "--frames", "2"}, "one %d"},
      {{"a.fs", "--render", "f-%d-%d.png", "--frames", "2"}, "one %d"},
      {{"a.fs", "--render", "f-%d.png", "--frames", "0"}, "--frames takes a whole number"},
      {{"a.fs", "--render", "f-%d.png", "--frames", "2", "--fps", "0"}, "--fps takes a positive number"},
      {{"a.fs", "--render", "f-%d.png", "--frames", "2", "--size", "20x"}, "--size takes WIDTHxHEIGHT"},
      {{"a.fs", "--render", "f-%d.png", "--frames", "2", "--size", "0x10"}, "--size takes WIDTHxHEIGHT"},
      {{"a.fs", "--render", "f-%d.png", "--frames", "2", "--time", "-1"}, "--time takes a non-negative"},
      {{"a.fs", "--render", "f-%d.png", "--frames", "2", "--watch"}, "--watch plays in a window"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    try {
      parse(c.args);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST(EventScript, ReadsTimedEventsInTheirOrder) {
  const std::vector<ScriptedEvent> events = parseEventScript(
      "# pointer first\n"
      "1.0 down 10 20\n"
      "0.5 move 5 6   # before the click, though written after\n"
      "\n"
      "1.5 key a 0\n"
      "2 keyup \" \" 49\n",
      "e.txt");
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].type, NSEventTypeMouseMoved);
  EXPECT_EQ(events[0].location.x, 5);
  EXPECT_EQ(events[1].type, NSEventTypeLeftMouseDown);
  EXPECT_EQ(events[1].location.y, 20);
  EXPECT_EQ(events[2].type, NSEventTypeKeyDown);
  EXPECT_EQ(events[3].type, NSEventTypeKeyUp);
  EXPECT_EQ(events[3].characters, "a");
  EXPECT_EQ(events[4].characters, " ");
  EXPECT_EQ(events[4].keyCode, 49u);

  for (const char* bad : {"move 1 2\n", "1 jump 3 4\n", "1 down 3\n", "-1 move 1 1\n", "1 key\n"}) {
    SCOPED_TRACE(bad);
    try {
      parseEventScript(std::string("0 move 0 0\n") + bad, "e.txt");
      ADD_FAILURE() << "accepted";
    } catch (const SourceError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("e.txt:2: ")) << e.what();
    }
  }
}

TEST(EventScript, FramesAreNamedByTheirNumber) {
  EXPECT_EQ(frameFileName("f-%04d.png", 7), "f-0007.png");
  EXPECT_EQ(frameFileName("100%%-%d.png", 12), "100%-12.png");
  EXPECT_EQ(frameFileName("still.png", 0), "still.png");
}

// Counts the watcher's calls.
struct Calls {
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;

  void add() {
    std::lock_guard<std::mutex> hold(lock);
    ++count;
    changed.notify_all();
  }
  // The count once `wanted` calls came or the time ran out.
  int waitFor(int wanted, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait_for(hold, limit, [&] { return count >= wanted; });
    return count;
  }
};

class Watcher : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("lp-watch-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    write("shader.fs", "one");
    write("other.txt", "one");
  }
  void TearDown() override { fs::remove_all(folder_); }
  void write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }

  fs::path folder_;
};

TEST_F(Watcher, ABurstOfSavesGivesOneCall) {
  Calls calls;
  SourceWatcher watcher({(folder_ / "shader.fs").string()}, 0.2, [&] { calls.add(); });
  ASSERT_EQ(watcher.error(), "");
  for (int i = 0; i < 5; ++i) write("shader.fs", "save " + std::to_string(i));
  EXPECT_EQ(calls.waitFor(1, std::chrono::seconds(5)), 1);
  // Quiet since: no second call for the same burst.
  EXPECT_EQ(calls.waitFor(2, std::chrono::milliseconds(600)), 1);
  // A save the way many editors make it: a new file renamed over the old.
  write("shader.fs.tmp", "renamed");
  fs::rename(folder_ / "shader.fs.tmp", folder_ / "shader.fs");
  EXPECT_EQ(calls.waitFor(2, std::chrono::seconds(5)), 2);
}

TEST_F(Watcher, OtherFilesOfTheFolderAreNotHeard) {
  Calls calls;
  SourceWatcher watcher({(folder_ / "shader.fs").string()}, 0.05, [&] { calls.add(); });
  write("other.txt", "two");
  write("shader.fs.swp", "editor's");
  EXPECT_EQ(calls.waitFor(1, std::chrono::milliseconds(500)), 0);
}

TEST_F(Watcher, AFolderThatCannotBeWatchedIsSaid) {
  SourceWatcher watcher({(folder_ / "gone" / "shader.fs").string()}, 0.05, [] {});
  EXPECT_NE(watcher.error().find("cannot watch"), std::string::npos) << watcher.error();
}

}  // namespace

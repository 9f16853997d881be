// lumenplay FILE --render run as a process: frame-exact PNG sequences,
// the same on every run, with the mouse and keys from an event script.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "platform/appkit/media/image_codec.h"
#include "tests/unit/lwpack/lwpack_test_support.h"

extern char** environ;

namespace {

using namespace lp::lwpack::testing;

ToolRun play(const std::vector<std::string>& args, const ScratchFolder& folder) {
  return runTool(builtToolPath("lumenplay"), args, folder.path());
}

lp::RasterImage image(const std::string& path) {
  const std::vector<std::uint8_t> bytes = readBytes(path);
  lp::Result<lp::RasterImage> decoded = lp::decodeImage(bytes.data(), bytes.size());
  return decoded ? *decoded : lp::RasterImage{};
}

// The pixel at (x, y) from the top-left, as the file stores it.
std::array<int, 4> at(const lp::RasterImage& img, int x, int y) {
  const std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

constexpr const char* kTimeShader =
    "/*{\"INPUTS\": []}*/\n"
    "void main() { gl_FragColor = vec4(fract(TIME), 0.0, 0.0, 1.0); }\n";

TEST(Render, FrameIIsAtTimeT0PlusIOverRAndTheSameOnEveryRun) {
  ScratchFolder folder;
  folder.write("time.fs", kTimeShader);
  const std::vector<std::string> args = {"time.fs", "--render", "a/f-%02d.png", "--frames", "4",   "--fps",
                                         "8",       "--size",   "32x16",        "--time",   "0.25"};
  std::filesystem::create_directories(folder.path() / "a");
  const ToolRun run = play(args, folder);
  ASSERT_EQ(run.status, 0) << run.err;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const lp::RasterImage frame = image(folder / ("a/f-0" + std::to_string(i) + ".png"));
    ASSERT_EQ(frame.width, 32);
    ASSERT_EQ(frame.height, 16);
    const double time = 0.25 + i / 8.0;
    EXPECT_NEAR(at(frame, 3, 3)[0], time * 255, 2);
    EXPECT_EQ(at(frame, 31, 15), at(frame, 0, 0));
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "a/f-04.png"));

  std::vector<std::string> again = args;
  again[2] = "b/f-%02d.png";
  std::filesystem::create_directories(folder.path() / "b");
  ASSERT_EQ(play(again, folder).status, 0);
  for (int i = 0; i < 4; ++i) {
    const std::string name = "f-0" + std::to_string(i) + ".png";
    EXPECT_EQ(readBytes(folder / ("a/" + name)), readBytes(folder / ("b/" + name))) << name;
  }
}

TEST(Render, TheEventScriptMovesTheMouseWithYUp) {
  ScratchFolder folder;
  // Shadertoy's iMouse is in drawable pixels, y up, while the button is down.
  folder.write("mouse.frag",
               "void mainImage(out vec4 c, in vec2 p) {\n"
               "  c = vec4(iMouse.x / 100.0, iMouse.y / 100.0, iMouse.z > 0.0 ? 1.0 : 0.0, 1.0);\n"
               "}\n");
  folder.write("events.txt", "0.1 down 50 25\n0.2 drag 80 10\n");
  const ToolRun run = play({"mouse.frag", "--render", "m-%d.png", "--frames", "3", "--fps", "10", "--size", "100x100",
                            "--events", "events.txt"},
                           folder);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(at(image(folder / "m-0.png"), 0, 0)[2], 0);  // before the press
  const auto pressed = at(image(folder / "m-1.png"), 0, 0);
  EXPECT_NEAR(pressed[0], 0.5 * 255, 2);
  EXPECT_NEAR(pressed[1], 0.25 * 255, 2);
  EXPECT_EQ(pressed[2], 255);
  const auto dragged = at(image(folder / "m-2.png"), 0, 0);
  EXPECT_NEAR(dragged[0], 0.8 * 255, 2);
  EXPECT_NEAR(dragged[1], 0.1 * 255, 2);
}

// FFmpeg's own tools read the video back, frame by frame.
TEST(Render, AVideoHoldsEveryFrameAtItsTime) {
  ScratchFolder folder;
  folder.write("time.fs", kTimeShader);
  for (const char* name : {"clip.mp4", "clip.webm"}) {
    SCOPED_TRACE(name);
    const ToolRun run = play({"time.fs", "--render", name, "--frames", "8", "--fps", "8", "--size", "64x48"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const ToolRun probe = runTool("/usr/bin/ffprobe",
                                  {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                   "stream=nb_read_frames,width,height", "-of", "csv=p=0", name},
                                  folder.path());
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out, "64,48,8\n");
    // Frame 4 is at 0.5 s: half red (within what 4:2:0 colour keeps).
    const ToolRun still = runTool(
        "/usr/bin/ffmpeg", {"-v", "error", "-y", "-i", name, "-vf", "select=eq(n\\,4)", "-frames:v", "1", "still.png"},
        folder.path());
    ASSERT_EQ(still.status, 0) << still.err;
    EXPECT_NEAR(at(image(folder / "still.png"), 10, 10)[0], 128, 6);
  }
  EXPECT_EQ(play({"time.fs", "--render", "odd.mp4", "--frames", "2", "--size", "63x48"}, folder).status, 1);
}

// A whole Shadertoy program, read as lwpack reads it: its Image pass shows
// what Buffer A drew.
TEST(Render, PlaysAShadertoyProgram) {
  ScratchFolder folder;
  folder.write("program.json", R"({"Shader": {"renderpass": [
    {"name": "Buffer A", "type": "buffer", "inputs": [], "outputs": [{"id": "4dXGR8", "channel": 0}],
     "code": "void mainImage(out vec4 c, in vec2 p) { c = vec4(0.25, 0.5, 0.75, 1.0); }"},
    {"name": "Image", "type": "image", "outputs": [], "inputs": [{"id": "4dXGR8", "channel": 0, "type": "buffer"}],
     "code": "void mainImage(out vec4 c, in vec2 p) { c = texture(iChannel0, p / iResolution.xy); }"}]}})");
  const ToolRun run = play({"program.json", "--render", "program.png", "--frames", "1", "--size", "32x32"}, folder);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto p = at(image(folder / "program.png"), 5, 5);
  EXPECT_NEAR(p[0], 64, 2);
  EXPECT_NEAR(p[1], 128, 2);
  EXPECT_NEAR(p[2], 191, 2);
}

// A bundle's player plays its own stub whatever it is given: the author's
// options mean nothing to it, so it neither renders nor stops; it plays
// until it is asked to quit.
TEST(Render, ABundlesPlayerIgnoresTheAuthorsOptions) {
  ScratchFolder folder;
  folder.write("time.fs", kTimeShader);
  ASSERT_EQ(runLwpack({"time.fs", "-o", "Timed.app", "--player", builtToolPath("lumenplay")}, folder.path()).status, 0);
  const std::string player = folder / "Timed.app/Contents/Linux/Timed";
  const std::string out = folder / "out.png";
  std::vector<std::string> args = {player, "--render", out, "--frames", "1", "--help"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, player.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the player ended at once";
  kill(pid, SIGTERM);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Render, ASourceThatDoesNotCompileWritesNothing) {
  ScratchFolder folder;
  folder.write("bad.fs", "/*{\"INPUTS\": []}*/\nvoid main() { gl_FragColor = nope; }\n");
  const ToolRun run = play({"bad.fs", "--render", "x.png", "--frames", "1"}, folder);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("0:2("), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(folder / "x.png"));
  EXPECT_EQ(play({"bad.fs", "--render", "x.png"}, folder).status, 2);
}

}  // namespace

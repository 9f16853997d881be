// Shaders packed with --input and played as a user plays them: a filter, a
// transition and a Shadertoy shader each draw from an image, a video file
// and a camera stand-in (lavfi's generated pictures) instead of black, and
// a packed bundle still does once the files it was packed from are gone.
#include "tests/e2e/player/player_fixture.h"
#include "tests/unit/composer/test_clips.h"

#include <fstream>

namespace lp::e2e {
namespace {

constexpr const char* kFilter = R"(/*{"ISFVSN": "2", "INPUTS": [{"NAME": "inputImage", "TYPE": "image"}]}*/
void main() { gl_FragColor = vec4(IMG_THIS_NORM_PIXEL(inputImage).rgb, 1.0); }
)";
// Halfway between its two images.
constexpr const char* kTransition = R"(/*{"ISFVSN": "2", "INPUTS": [
  {"NAME": "startImage", "TYPE": "image"}, {"NAME": "endImage", "TYPE": "image"},
  {"NAME": "progress", "TYPE": "float", "DEFAULT": 0.5}]}*/
void main() {
  gl_FragColor = vec4(mix(IMG_THIS_NORM_PIXEL(startImage), IMG_THIS_NORM_PIXEL(endImage), progress).rgb, 1.0);
}
)";
constexpr const char* kShadertoy = R"(void mainImage(out vec4 fragColor, in vec2 fragCoord) {
  fragColor = vec4(texture(iChannel0, fragCoord / iResolution.xy).rgb, 1.0);
}
)";

struct SourceCase {
  const char* name;
  const char* shader;               // kFilter, kTransition or kShadertoy
  const char* extension;            // of the shader file
  std::vector<std::string> inputs;  // --input values; IMAGE, CLIP stand for the files the test makes
  Rgb expected;
  friend void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }
};

// The picture the test packs: one colour.
constexpr Rgb kPicture{200, 60, 30};
// The clip: one colour too, so any frame of it shows the same.
constexpr Rgb kClip{40, 90, 220};
constexpr const char* kCamera = "camera:lavfi:color=c=0x30D070:size=64x48:rate=30";
constexpr Rgb kCameraColor{0x30, 0xD0, 0x70};

Rgb mid(Rgb a, Rgb b) { return {(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2}; }

class SourcesTest : public PlayerTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(SourcesTest, PlaysFromItsSourceEvenWhenThePackedFilesAreGone) {
  const SourceCase& c = GetParam();
  const auto image = folder() / "picture.ppm";
  {
    std::ofstream out(image, std::ios::binary);
    out << "P6\n8 8\n255\n";
    for (int i = 0; i < 64; ++i) out << char(kPicture.r) << char(kPicture.g) << char(kPicture.b);
  }
  const auto png = folder() / "picture.png";
  ASSERT_EQ(std::system(
                ("ffmpeg -hide_banner -loglevel error -y -i '" + image.string() + "' '" + png.string() + "'").c_str()),
            0);
  const auto clip = folder() / "clip.mp4";
  ASSERT_TRUE(lp::test::makeClip(clip.string(), 30, 30, 32, 32, "libx264", [](int) {
    return lp::test::ClipColor{kClip.r, kClip.g, kClip.b};
  }));
  const auto shader = folder() / (std::string("shader.") + c.extension);
  std::ofstream(shader) << c.shader;

  std::vector<std::string> args = {
      shader.string(), "--name", "Fed", "--set", "net.morvane.lw.width=128", "--set", "net.morvane.lw.height=96"};
  for (std::string input : c.inputs) {
    for (const auto& [word, path] : {std::pair{std::string("IMAGE"), png}, std::pair{std::string("CLIP"), clip}}) {
      if (const auto at = input.find(word); at != std::string::npos) input.replace(at, word.size(), path.string());
    }
    args.push_back("--input");
    args.push_back(input);
  }
  const auto app = packBundle(args, "Fed");
  std::filesystem::remove(png);
  std::filesystem::remove(clip);

  PlayerProcess& player = launch(app);
  const auto window = waitForWindow(player, "^Fed$");
  ASSERT_TRUE(window) << player.log();
  const auto g = waitForGeometry(*window, [](const XGeometry& seen) { return seen.width == 128; });
  ASSERT_TRUE(g) << "no geometry";
  const int x = g->x + g->width / 2, y = g->y + g->height / 2;
  const auto shot =
      screenshotUntil([&](const lp::test::Screenshot& s) { return near(rgbAt(s, x, y), c.expected, 12); });
  ASSERT_TRUE(shot);
  EXPECT_TRUE(near(rgbAt(*shot, x, y), c.expected, 12))
      << describe(rgbAt(*shot, x, y)) << ", expected " << describe(c.expected) << "\n"
      << player.log();
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SourcesTest,
    ::testing::Values(
        SourceCase{"filterFromAnImage", kFilter, "fs", {"inputImage=image:IMAGE"}, kPicture},
        SourceCase{"filterFromAVideo", kFilter, "fs", {"inputImage=video:CLIP"}, kClip},
        SourceCase{"filterFromACamera", kFilter, "fs", {std::string("inputImage=") + kCamera}, kCameraColor},
        SourceCase{"transitionFromAnImageToAVideo",
                   kTransition,
                   "fs",
                   {"startImage=image:IMAGE", "endImage=video:CLIP"},
                   mid(kPicture, kClip)},
        SourceCase{"transitionFromACameraToAnImage",
                   kTransition,
                   "fs",
                   {std::string("startImage=") + kCamera, "endImage=image:IMAGE"},
                   mid(kCameraColor, kPicture)},
        SourceCase{"shadertoyFromAnImage", kShadertoy, "frag", {"iChannel0=image:IMAGE"}, kPicture},
        SourceCase{"shadertoyFromAVideo", kShadertoy, "frag", {"iChannel0=video:CLIP"}, kClip},
        SourceCase{"shadertoyFromACamera", kShadertoy, "frag", {std::string("iChannel0=") + kCamera}, kCameraColor}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lp::e2e

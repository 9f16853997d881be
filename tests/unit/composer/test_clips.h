// Test clips made on the spot with the ffmpeg command: frame i of a clip
// is filled with clipColor(i), so a rendered pixel tells which frame is
// on screen.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace lp::test {

struct ClipColor {
  int r, g, b;
};

inline ClipColor clipColor(int frame) { return {(frame * 28) % 256, 255 - (frame * 28) % 256, frame % 2 ? 200 : 40}; }

// The frame whose colour `c` is (within the codec's rounding), or -1.
inline int clipFrameOf(int r, int g, int b, int frames) {
  for (int i = 0; i < frames; ++i) {
    const ClipColor e = clipColor(i);
    if (std::abs(r - e.r) <= 10 && std::abs(g - e.g) <= 10 && std::abs(b - e.b) <= 10) return i;
  }
  return -1;
}

// Writes `frames` frames of w x h at `fps` to `path` with `codec`
// ("libx264", "mpeg4"...); false when ffmpeg is not there or fails.
// `color` chooses each frame's colour (clipColor unless given).
inline bool makeClip(const std::string& path, int frames, int fps, int w = 16, int h = 16,
                     const std::string& codec = "libx264", ClipColor (*color)(int) = clipColor) {
  const std::string command = "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgb24 -s " +
                              std::to_string(w) + "x" + std::to_string(h) + " -r " + std::to_string(fps) +
                              " -i pipe: -c:v " + codec + " -pix_fmt yuv420p -g 5 '" + path + "'";
  FILE* pipe = ::popen(command.c_str(), "w");
  if (!pipe) return false;
  std::vector<unsigned char> picture(static_cast<std::size_t>(w) * h * 3);
  for (int i = 0; i < frames; ++i) {
    const ClipColor c = color(i);
    for (std::size_t p = 0; p < picture.size(); p += 3) {
      picture[p] = static_cast<unsigned char>(c.r);
      picture[p + 1] = static_cast<unsigned char>(c.g);
      picture[p + 2] = static_cast<unsigned char>(c.b);
    }
    std::fwrite(picture.data(), 1, picture.size(), pipe);
  }
  return ::pclose(pipe) == 0;
}

}  // namespace lp::test

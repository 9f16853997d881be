// Frames rendered to files as one video, through FFmpeg's libraries:
// "OUT.mp4" is H.264 (x264 where FFmpeg has it, else MPEG-4 part 2) and
// "OUT.webm" VP9 (else VP8), in 4:2:0 colour, at the frame rate asked for.
// Frame i is shown at i / R seconds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lp::launch {

// Whether `path` names a video the encoder writes (".mp4", ".webm").
bool isVideoFileName(const std::string& path);

class VideoEncoder {
 public:
  // Opens `path` for frames of width x height (both even, as 4:2:0 colour
  // needs) at `fps` frames a second. Raises SourceError with the reason.
  VideoEncoder(const std::string& path, int width, int height, double fps);
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // The next frame: 8-bit RGBA, rows from the bottom up, as GL reads them.
  void addFrame(const std::vector<std::uint8_t>& rgba);
  // Writes what the encoder still holds and the file's end. Raises
  // SourceError; without it the file is left incomplete.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace lp::launch

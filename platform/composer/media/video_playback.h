// A video file or a camera playing into a texture, on the composition's
// clock: what the VideoFile and Camera patches, and an image input given a
// movie file, draw from.
//
// The clip keeps its own frame times: each render moves the clip's clock on
// by the render time that passed (times the rate, while playing) and shows
// the newest picture due by then, uploaded once when it is new. The clock
// waits at the start, and after a seek, until the first picture is there,
// so a slow start shows that picture instead of skipping past it. A camera
// shows its newest picture at every render. Until a picture comes (and for
// a source that cannot play) the image is none, which shaders sample as
// black.
//
// Rendering thread only, with the renderer's context current; the texture
// goes with the object.
#pragma once

#include <optional>

#include "platform/composer/media/media_reader.h"
#include "platform/composer/shaders/gl_texture.h"
#include "platform/composer/shaders/shader_value.h"

namespace lp::composer {

class VideoPlayback {
 public:
  explicit VideoPlayback(MediaSource source) : live_(source.live), reader_(std::move(source)) {}

  struct Controls {
    bool playing = true;
    double rate = 1.0;             // below 0 counts as 0
    std::optional<double> seekTo;  // seconds into the clip
  };
  // The picture for a render at `renderTime`; `changed` (when given) says
  // whether it is a new one.
  lp::shaders::ImageRef update(double renderTime, const Controls& controls, bool* changed = nullptr);

  // Seconds on the clip's timeline (growing across loops).
  double clock() const { return clock_; }
  const MediaReader& reader() const { return reader_; }
  std::uint64_t picturesShown() const { return shown_; }
  // How long the newest picture waited between the reader's queue and its
  // upload.
  std::chrono::steady_clock::duration lastWait() const { return lastWait_; }

 private:
  bool live_;
  MediaReader reader_;
  lp::shaders::GlTexture texture_;
  lp::shaders::ImageRef ref_;
  double clock_ = 0.0;
  std::optional<double> lastRender_;
  bool started_ = false;
  std::uint64_t shown_ = 0;
  std::chrono::steady_clock::duration lastWait_{};
};

}  // namespace lp::composer

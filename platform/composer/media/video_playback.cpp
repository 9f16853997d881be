#include "platform/composer/media/video_playback.h"

#include <algorithm>
#include <limits>

namespace lp::composer {

namespace {
// A picture stamped within this of the clock is due (the stamps and the
// render times are doubles reached by different sums).
constexpr double kDueSlack = 1e-4;
}  // namespace

lp::shaders::ImageRef VideoPlayback::update(double renderTime, const Controls& controls, bool* changed) {
  if (changed) *changed = false;
  if (controls.seekTo && !live_) {
    reader_.seek(*controls.seekTo);
    clock_ = std::max(0.0, *controls.seekTo);
    started_ = false;
  }
  const double elapsed = lastRender_ ? std::max(0.0, renderTime - *lastRender_) : 0.0;
  lastRender_ = renderTime;
  if (started_ && controls.playing) clock_ += elapsed * std::max(0.0, controls.rate);

  std::unique_ptr<MediaFrame> frame =
      reader_.take(live_ ? std::numeric_limits<double>::infinity() : clock_ + kDueSlack);
  if (!frame) return ref_;
  if (!started_ && !live_) clock_ = std::max(clock_, frame->time);
  started_ = true;
  texture_.upload(frame->width, frame->height, frame->rgba.data());
  ref_ = lp::shaders::ImageRef{texture_.id(), frame->width, frame->height, true, texture_.generation()};
  ++shown_;
  lastWait_ = std::chrono::steady_clock::now() - frame->ready;
  reader_.recycle(std::move(frame));
  if (changed) *changed = true;
  return ref_;
}

}  // namespace lp::composer

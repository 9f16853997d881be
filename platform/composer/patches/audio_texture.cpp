#include "platform/composer/patches/audio_texture.h"

#include <algorithm>
#include <cmath>

namespace lp::composer {

namespace {

constexpr int kDefaultWidth = 512;
constexpr int kShadertoyWidth = 512;

void put(std::vector<float>& pixels, std::size_t texel, float value) {
  pixels[texel * 4] = pixels[texel * 4 + 1] = pixels[texel * 4 + 2] = value;
  pixels[texel * 4 + 3] = 1.0f;
}

// The newest `count` samples, centred on 0.5, from texel `first` on.
void putWaveform(std::vector<float>& pixels, std::size_t first, const std::vector<float>& waveform, int count) {
  const std::size_t n = std::min(waveform.size(), static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < n; ++i) put(pixels, first + i, 0.5f + 0.5f * waveform[waveform.size() - n + i]);
}

}  // namespace

AudioTexture::AudioTexture(AudioLayout layout, int width, std::shared_ptr<AudioAnalyzer> analyzer)
    : layout_(layout), analyzer_(std::move(analyzer)) {
  const int most = layout == AudioLayout::IsfWaveform ? static_cast<int>(AudioSnapshot::kWindow)
                                                      : static_cast<int>(AudioSnapshot::kWindow / 2);
  width_ = layout == AudioLayout::ShadertoyChannel ? kShadertoyWidth
                                                   : std::clamp(width > 0 ? width : kDefaultWidth, 1, most);
}

lp::shaders::ImageRef AudioTexture::update() {
  if (ref_.texture != 0 && !analyzer_->latest(snapshot_)) return ref_;
  fill();
  const int rows = layout_ == AudioLayout::ShadertoyChannel ? 2 : 1;
  texture_.uploadFloat(width_, rows, pixels_.data());
  ref_ = lp::shaders::ImageRef{texture_.id(), width_, rows, false, texture_.generation()};
  return ref_;
}

void AudioTexture::fill() {
  const std::size_t width = static_cast<std::size_t>(width_);
  const int rows = layout_ == AudioLayout::ShadertoyChannel ? 2 : 1;
  pixels_.assign(width * static_cast<std::size_t>(rows) * 4, 0.0f);
  const std::vector<float>& spectrum = snapshot_.spectrum;
  switch (layout_) {
    case AudioLayout::IsfWaveform:
      putWaveform(pixels_, 0, snapshot_.waveform, width_);
      break;
    case AudioLayout::IsfSpectrum: {
      const std::size_t group = spectrum.size() / width;
      for (std::size_t i = 0; i < width; ++i) {
        float sum = 0.0f;
        for (std::size_t j = 0; j < group; ++j) sum += spectrum[i * group + j];
        put(pixels_, i, sum / static_cast<float>(group));
      }
      break;
    }
    case AudioLayout::ShadertoyChannel:
      for (std::size_t i = 0; i < width && i < spectrum.size(); ++i) {
        const float decibels = 20.0f * std::log10(std::max(spectrum[i], 1e-10f));
        put(pixels_, i, std::clamp((decibels + 100.0f) / 70.0f, 0.0f, 1.0f));
      }
      putWaveform(pixels_, width, snapshot_.waveform, width_);
      break;
  }
}

}  // namespace lp::composer

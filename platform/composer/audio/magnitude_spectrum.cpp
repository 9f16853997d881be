#include "platform/composer/audio/magnitude_spectrum.h"

#include <cmath>
#include <numbers>

namespace lp::composer {

Spectrum::Spectrum(std::size_t size)
    : size_(size),
      config_(kiss_fftr_alloc(static_cast<int>(size), 0, nullptr, nullptr)),
      window_(size),
      windowed_(size),
      bins_(size / 2 + 1) {
  for (std::size_t i = 0; i < size; ++i) {
    window_[i] =
        0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(size));
  }
}

Spectrum::~Spectrum() { kiss_fftr_free(config_); }

void Spectrum::compute(const float* samples, float* magnitudes) {
  for (std::size_t i = 0; i < size_; ++i) windowed_[i] = samples[i] * window_[i];
  kiss_fftr(config_, windowed_.data(), bins_.data());
  const kiss_fft_cpx* out = bins_.data();
  const float scale = 2.0f / static_cast<float>(size_);
  for (std::size_t i = 0; i < size_ / 2; ++i) magnitudes[i] = std::hypot(out[i].r, out[i].i) * scale;
}

}  // namespace lp::composer

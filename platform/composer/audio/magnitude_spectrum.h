// The magnitude spectrum of a window of samples: a Hann window, then a
// real FFT (kissfft). A full-scale sine whose frequency falls on a bin
// gives that bin a magnitude of about 0.5 (the window halves it).
#pragma once

#include <cstddef>
#include <vector>

#include <kiss_fftr.h>

namespace lp::composer {

class Spectrum {
 public:
  // `size` samples (even) in, size / 2 bins out; bin i is i * rate / size Hz.
  explicit Spectrum(std::size_t size);
  ~Spectrum();
  Spectrum(const Spectrum&) = delete;
  Spectrum& operator=(const Spectrum&) = delete;

  std::size_t size() const { return size_; }
  // `samples` holds size() samples; `magnitudes` receives size() / 2.
  void compute(const float* samples, float* magnitudes);

 private:
  std::size_t size_;
  kiss_fftr_cfg config_;
  std::vector<float> window_;
  std::vector<float> windowed_;
  std::vector<kiss_fft_cpx> bins_;
};

}  // namespace lp::composer

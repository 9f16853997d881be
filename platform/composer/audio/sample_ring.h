// The newest samples of a capture: one writer (the audio thread), one
// reader (the analysis thread), no lock. The writer never waits; when the
// reader falls behind, the oldest samples are simply overwritten.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace lp::composer {

class SampleRing {
 public:
  // `capacity` is rounded up to a power of two.
  explicit SampleRing(std::size_t capacity) {
    while (size_ < capacity) size_ <<= 1;
    samples_ = std::make_unique<std::atomic<float>[]>(size_);
    for (std::size_t i = 0; i < size_; ++i) samples_[i].store(0.0f, std::memory_order_relaxed);
  }

  std::size_t capacity() const { return size_; }

  // Writer only.
  void write(const float* samples, std::size_t count) {
    const std::uint64_t at = written_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i)
      samples_[(at + i) & (size_ - 1)].store(samples[i], std::memory_order_relaxed);
    written_.store(at + count, std::memory_order_release);
  }

  // Reader only: the newest `count` samples, oldest first, into `out`;
  // zeros stand for samples not yet captured. Returns how many were ever
  // written.
  std::uint64_t readNewest(float* out, std::size_t count) const {
    count = std::min(count, size_);
    const std::uint64_t end = written_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
      const bool captured = end + i >= count;
      out[i] = captured ? samples_[(end + i - count) & (size_ - 1)].load(std::memory_order_relaxed) : 0.0f;
    }
    return end;
  }

 private:
  std::size_t size_ = 1;
  std::unique_ptr<std::atomic<float>[]> samples_;
  std::atomic<std::uint64_t> written_{0};
};

}  // namespace lp::composer

// Captured sound turned into what shaders read: the newest window of
// samples and its magnitude spectrum, recomputed about a hundred times a
// second on a thread of its own, never on the render thread.
//
// The capture opens on that thread too, so a slow or missing device
// never holds a frame up: without one, the analyzer logs one line and its
// snapshots stay silent (zeros).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lp::composer {

struct AudioSnapshot {
  static constexpr std::size_t kWindow = 1024;
  int sampleRate = 44100;
  std::vector<float> waveform = std::vector<float>(kWindow, 0.0f);      // -1..1, oldest first
  std::vector<float> spectrum = std::vector<float>(kWindow / 2, 0.0f);  // magnitudes, bin i at i * rate / kWindow Hz
  std::uint64_t serial = 0;                                             // 0 until the first analysis; grows with each
};

class AudioAnalyzer {
 public:
  // The analyzer of `device` (empty: the default input) that every patch
  // shares, made on first use. Any thread.
  static std::shared_ptr<AudioAnalyzer> shared(const std::string& device);

  explicit AudioAnalyzer(std::string device);
  ~AudioAnalyzer();
  AudioAnalyzer(const AudioAnalyzer&) = delete;
  AudioAnalyzer& operator=(const AudioAnalyzer&) = delete;

  // Copies the newest snapshot into `out` when it is newer than
  // out.serial. Never waits: false when nothing is new or the analysis
  // thread is storing one just then.
  bool latest(AudioSnapshot& out);

 private:
  void run();

  std::string device_;
  std::mutex mutex_;  // guards snapshot_ and stop_
  std::condition_variable wake_;
  AudioSnapshot snapshot_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace lp::composer

#include "platform/composer/audio/audio_analyzer.h"

#include <chrono>
#include <map>

#include "platform/appkit/media/audio_capture.h"
#include "platform/composer/audio/sample_ring.h"
#include "platform/composer/audio/magnitude_spectrum.h"
#include "platform/composer/composer_log.h"

namespace lp::composer {

namespace {

constexpr auto kPeriod = std::chrono::milliseconds(10);

}  // namespace

std::shared_ptr<AudioAnalyzer> AudioAnalyzer::shared(const std::string& device) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<AudioAnalyzer>> analyzers;
  std::lock_guard<std::mutex> lock(mutex);
  std::shared_ptr<AudioAnalyzer> analyzer = analyzers[device].lock();
  if (!analyzer) {
    analyzer = std::make_shared<AudioAnalyzer>(device);
    analyzers[device] = analyzer;
  }
  return analyzer;
}

AudioAnalyzer::AudioAnalyzer(std::string device) : device_(std::move(device)) {
  thread_ = std::thread([this] { run(); });
}

AudioAnalyzer::~AudioAnalyzer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool AudioAnalyzer::latest(AudioSnapshot& out) {
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || snapshot_.serial == out.serial) return false;
  out.sampleRate = snapshot_.sampleRate;
  out.waveform = snapshot_.waveform;
  out.spectrum = snapshot_.spectrum;
  out.serial = snapshot_.serial;
  return true;
}

void AudioAnalyzer::run() {
  const std::string name = device_.empty() ? std::string("the default input") : "\"" + device_ + "\"";
  SampleRing ring(AudioSnapshot::kWindow * 16);
  std::unique_ptr<lp::AudioCaptureStream> stream;
  std::string error = "no capture service";
  if (lp::AudioCaptureService* service = lp::audioCaptureService()) {
    stream = service->open(
        device_, [&ring](const float* samples, std::size_t count) { ring.write(samples, count); }, &error);
  }
  if (!stream) {
    logLine("audio: cannot capture from %s (%s); audio inputs read silence", name.c_str(), error.c_str());
    return;
  }

  Spectrum spectrum(AudioSnapshot::kWindow);
  AudioSnapshot next;
  next.sampleRate = stream->sampleRate();
  std::uint64_t analysed = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    lock.unlock();
    const std::uint64_t written = ring.readNewest(next.waveform.data(), AudioSnapshot::kWindow);
    const bool fresh = written != analysed;
    if (fresh) {
      analysed = written;
      spectrum.compute(next.waveform.data(), next.spectrum.data());
    }
    lock.lock();
    if (fresh) {
      next.serial = snapshot_.serial + 1;
      std::swap(snapshot_, next);
    }
    wake_.wait_for(lock, kPeriod, [this] { return stop_; });
  }
  lock.unlock();
  // Closing the device waits for its callback, which writes into `ring`.
  stream.reset();
}

}  // namespace lp::composer

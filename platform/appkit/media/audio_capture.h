// Sound capture, a service of the backend: the default input device (or
// one named), mono float samples handed over on the backend's own audio
// thread. The backend installs it once at start-up; without one, nothing
// captures (the composer's audio inputs then read silence).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace lp {

// An open capture; destroying it closes the device, after which `deliver`
// is no longer called.
class AudioCaptureStream {
 public:
  virtual ~AudioCaptureStream() = default;
  // Samples per second the device delivers.
  virtual int sampleRate() const = 0;
};

class AudioCaptureService {
 public:
  virtual ~AudioCaptureService() = default;
  // Any thread. Opens `device` (empty: the default input) for mono float
  // samples; `deliver(samples, count)` runs on the backend's audio thread
  // and must not block. Null, with `*error` a one-line reason, when there
  // is no such device.
  using Deliver = std::function<void(const float* samples, std::size_t count)>;
  virtual std::unique_ptr<AudioCaptureStream> open(const std::string& device, Deliver deliver, std::string* error) = 0;
};

// Once, on the main thread, before any composition renders.
void setAudioCaptureService(std::unique_ptr<AudioCaptureService> service);
// The installed service, or null. Any thread.
AudioCaptureService* audioCaptureService();

}  // namespace lp

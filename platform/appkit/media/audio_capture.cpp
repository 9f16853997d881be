#include "platform/appkit/media/audio_capture.h"

#include <atomic>

namespace lp {

namespace {
std::atomic<AudioCaptureService*> gService{nullptr};
}  // namespace

void setAudioCaptureService(std::unique_ptr<AudioCaptureService> service) {
  // Kept until the process ends, as the other services are.
  delete gService.exchange(service.release());
}

AudioCaptureService* audioCaptureService() { return gService.load(std::memory_order_acquire); }

}  // namespace lp

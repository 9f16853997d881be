#include "platform/backends/sdl_audio_capture.h"

#include <SDL.h>

namespace lp {

namespace {

class SdlCaptureStream final : public AudioCaptureStream {
 public:
  explicit SdlCaptureStream(AudioCaptureService::Deliver deliver) : deliver_(std::move(deliver)) {}
  ~SdlCaptureStream() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  int sampleRate() const override { return rate_; }

  // SDL's audio thread: the samples as asked for, mono float.
  static void callback(void* self, Uint8* bytes, int length) {
    auto* stream = static_cast<SdlCaptureStream*>(self);
    stream->deliver_(reinterpret_cast<const float*>(bytes), static_cast<std::size_t>(length) / sizeof(float));
  }

  AudioCaptureService::Deliver deliver_;
  SDL_AudioDeviceID device_ = 0;
  int rate_ = 44100;
};

class SdlAudioCapture final : public AudioCaptureService {
 public:
  std::unique_ptr<AudioCaptureStream> open(const std::string& device, Deliver deliver, std::string* error) override {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      *error = std::string("SDL: ") + SDL_GetError();
      return nullptr;
    }
    auto stream = std::make_unique<SdlCaptureStream>(std::move(deliver));
    SDL_AudioSpec wanted{};
    wanted.freq = 44100;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = 512;
    wanted.callback = &SdlCaptureStream::callback;
    wanted.userdata = stream.get();
    SDL_AudioSpec obtained{};
    // SDL converts whatever the device gives into the format asked for,
    // except for the rate, which may be the device's own.
    stream->device_ = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 1, &wanted, &obtained,
                                          SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (stream->device_ == 0) {
      *error = std::string("SDL: ") + SDL_GetError();
      return nullptr;
    }
    stream->rate_ = obtained.freq;
    SDL_PauseAudioDevice(stream->device_, 0);
    return stream;
  }
};

}  // namespace

std::unique_ptr<AudioCaptureService> makeSdlAudioCapture() { return std::make_unique<SdlAudioCapture>(); }

}  // namespace lp

// Sound capture through SDL2's audio capture API, which reaches PipeWire,
// PulseAudio and ALSA alike (and, for tests, SDL's disk driver:
// SDL_AUDIODRIVER=disk with SDL_DISKAUDIOFILEIN naming a file of raw
// samples). Every backend installs it: capturing needs no window system.
#pragma once

#include <memory>

#include "platform/appkit/media/audio_capture.h"

namespace lp {

std::unique_ptr<AudioCaptureService> makeSdlAudioCapture();

}  // namespace lp

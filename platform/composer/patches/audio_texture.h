// What a shader reads of the captured sound, as a float texture made from
// the shared analyzer's newest snapshot (see audio_analyzer.h). Used where
// the renderer's context is current; the texture goes with the object.
//
// - ISF "audio": one row (the capture is mono) of `width` samples, the
//   newest, centred on 0.5 (0.5 + 0.5 * sample); 512 unless MAX says.
// - ISF "audioFFT": one row of `width` magnitudes covering 0 Hz to half
//   the sample rate (neighbouring bins averaged when fewer are asked);
//   512 unless MAX says.
// - Shadertoy music and microphone channels: 512 x 2, row 0 the spectrum
//   in decibels from -100 to -30 mapped onto 0..1 (as a web page's
//   analyser gives it), row 1 the newest 512 samples centred on 0.5.
// Every texel holds its value in red, green and blue, with alpha 1.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/composer/audio/audio_analyzer.h"
#include "platform/composer/shaders/gl_texture.h"
#include "platform/composer/shaders/shader_value.h"

namespace lp::composer {

enum class AudioLayout { IsfWaveform, IsfSpectrum, ShadertoyChannel };

class AudioTexture {
 public:
  // `width`: the samples or bins an ISF input asks for (its MAX), 0 for
  // the default.
  AudioTexture(AudioLayout layout, int width, std::shared_ptr<AudioAnalyzer> analyzer);

  // The texture for the newest snapshot; the last one while nothing new
  // has come (silence before the first).
  lp::shaders::ImageRef update();

 private:
  void fill();

  AudioLayout layout_;
  int width_;
  std::shared_ptr<AudioAnalyzer> analyzer_;
  AudioSnapshot snapshot_;
  std::vector<float> pixels_;
  lp::shaders::GlTexture texture_;
  lp::shaders::ImageRef ref_;
};

}  // namespace lp::composer

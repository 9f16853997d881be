// Captured sound: the spectrum and the ring on their own, then a real
// capture through SDL's disk audio driver fed a sine of known frequency,
// seen by the analyzer and by an ISF shader's audio and audioFFT inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>
#include <unistd.h>

#include "platform/backends/sdl_audio_capture.h"
#include "platform/composer/audio/audio_analyzer.h"
#include "platform/composer/audio/sample_ring.h"
#include "platform/composer/audio/magnitude_spectrum.h"
#include "tests/unit/composer/composition_test_support.h"
#include "tests/unit/composer/renderer_test_support.h"

using namespace lp::composer;
using namespace lp::composer::testing;

namespace {

constexpr int kRate = 44100;
constexpr std::size_t kBin = 32;  // the sine's frequency falls on this bin
constexpr double kFrequency = kRate * static_cast<double>(kBin) / AudioSnapshot::kWindow;
constexpr float kAmplitude = 0.8f;

std::vector<float> sine(std::size_t count) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = kAmplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * kFrequency * i / kRate));
  }
  return samples;
}

std::size_t peakBin(const std::vector<float>& spectrum) {
  return static_cast<std::size_t>(std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin());
}

TEST(AudioSpectrum, ASineLandsOnItsBin) {
  Spectrum spectrum(AudioSnapshot::kWindow);
  const std::vector<float> samples = sine(AudioSnapshot::kWindow);
  std::vector<float> magnitudes(AudioSnapshot::kWindow / 2);
  spectrum.compute(samples.data(), magnitudes.data());
  EXPECT_EQ(peakBin(magnitudes), kBin);
  // The Hann window halves a sine that falls on a bin.
  EXPECT_NEAR(magnitudes[kBin], kAmplitude / 2, 0.01);
  EXPECT_LT(magnitudes[kBin + 4], 0.001);
}

TEST(AudioSampleRing, KeepsTheNewestSamplesAcrossItsEnd) {
  SampleRing ring(8);
  float out[4];
  EXPECT_EQ(ring.readNewest(out, 4), 0u);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0, 0, 0, 0}));
  const float first[] = {1, 2, 3};
  ring.write(first, 3);
  ring.readNewest(out, 4);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0, 1, 2, 3}));
  const float more[] = {4, 5, 6, 7, 8, 9, 10};
  ring.write(more, 7);
  EXPECT_EQ(ring.readNewest(out, 4), 10u);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{7, 8, 9, 10}));
}

// Captures through SDL's disk driver, which reads raw samples (mono float,
// as asked) from SDL_DISKAUDIOFILEIN at the pace a device would.
class DiskCapture : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    file_ = std::filesystem::path(::testing::TempDir()) / ("lumenplay_sine_" + std::to_string(::getpid()) + ".raw");
    const std::vector<float> samples = sine(kRate * 30);
    std::ofstream(file_, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILEIN", file_.c_str(), 1);
    lp::setAudioCaptureService(lp::makeSdlAudioCapture());
  }
  void TearDown() override {
    std::filesystem::remove(file_);
    RendererTest::TearDown();
  }

  // The first snapshot that holds a whole window of captured sound.
  static AudioSnapshot heard(AudioAnalyzer& analyzer) {
    AudioSnapshot snapshot;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (analyzer.latest(snapshot) && snapshot.waveform.front() != 0.0f) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return snapshot;
  }

  // Renders frames until the middle pixel shows `expected` (the capture
  // needs a moment to fill a window) or ten seconds pass; what it showed.
  Color8 renderUntil(QCRenderer* renderer, const Color8& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Color8 seen{};
    for (int frame = 0; std::chrono::steady_clock::now() < deadline; ++frame) {
      if (!renderer->renderAtTime(frame / 60.0, nullptr)) break;
      seen = pixel(16, 16);
      if (near(seen, expected, 3)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return seen;
  }

  std::filesystem::path file_;
};

TEST_F(DiskCapture, TheAnalyzerHearsTheSineAndItsFrequency) {
  AudioAnalyzer analyzer("");
  const AudioSnapshot snapshot = heard(analyzer);
  ASSERT_GT(snapshot.serial, 0u) << "nothing was captured";
  EXPECT_EQ(snapshot.sampleRate, kRate);
  EXPECT_EQ(peakBin(snapshot.spectrum), kBin);
  const auto [low, high] = std::minmax_element(snapshot.waveform.begin(), snapshot.waveform.end());
  EXPECT_NEAR(*high, kAmplitude, 0.02);
  EXPECT_NEAR(*low, -kAmplitude, 0.02);
}

TEST_F(DiskCapture, WithoutADeviceTheInputsReadSilenceAndSayWhyOnce) {
  ::setenv("SDL_DISKAUDIOFILEIN", "/nonexistent/sound.raw", 1);
  ::testing::internal::CaptureStderr();
  {
    AudioAnalyzer analyzer("");
    AudioSnapshot snapshot;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(analyzer.latest(snapshot));
    EXPECT_EQ(snapshot.serial, 0u);
    EXPECT_TRUE(std::all_of(snapshot.spectrum.begin(), snapshot.spectrum.end(), [](float v) { return v == 0.0f; }));
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("audio: cannot capture from the default input"), std::string::npos) << log;
}

TEST_F(DiskCapture, AnIsfShaderSeesTheWaveformAndTheSpectrum) {
  // Red: the column of the loudest bin (of 512); green: the highest
  // waveform sample; blue: the waveform's lowest.
  const char* source = R"(/*{"ISFVSN": "2", "INPUTS": [
      {"NAME": "wave", "TYPE": "audio"}, {"NAME": "fft", "TYPE": "audioFFT"}]}*/
void main() {
    float best = -1.0; float at = 0.0; float high = 0.0; float low = 1.0;
    for (int i = 0; i < 512; ++i) {
        float m = IMG_PIXEL(fft, vec2(float(i) + 0.5, 0.5)).r;
        if (m > best) { best = m; at = float(i); }
        float w = IMG_PIXEL(wave, vec2(float(i) + 0.5, 0.5)).r;
        high = max(high, w); low = min(low, w);
    }
    gl_FragColor = vec4(at / 255.0, high, low, 1.0);
})";
  auto file = compositionFile(dict({{"nodes", array({dict({{"class", str("ISF")}, {"source", str(source)}})})}}));
  Ref<QCComposition> composition = QCComposition::compositionWithData(xmlData(file.get()));
  ASSERT_TRUE(composition);
  Ref<QCRenderer> renderer = rendererFor(composition);
  ASSERT_TRUE(renderer);
  const Color8 expected{static_cast<int>(kBin), static_cast<int>(std::lround((0.5 + 0.5 * kAmplitude) * 255)),
                        static_cast<int>(std::lround((0.5 - 0.5 * kAmplitude) * 255)), 255};
  EXPECT_TRUE(near(renderUntil(renderer.get(), expected), expected, 3));
}

}  // namespace

namespace {

TEST_F(DiskCapture, AShadertoyMusicChannelReadsTheSitesTwoRows) {
  // Red: the sine's bin in the spectrum row; green: a bin far from it;
  // blue: the waveform row's highest sample.
  const char* program = R"({"renderpass": [{"name": "Image", "type": "image",
    "inputs": [{"ctype": "music", "src": "/media/a/song.mp3", "channel": 0}],
    "code": "void mainImage(out vec4 c, in vec2 p) { float high = 0.0; for (int i = 0; i < 512; ++i) high = max(high, texelFetch(iChannel0, ivec2(i, 1), 0).x); c = vec4(texelFetch(iChannel0, ivec2(32, 0), 0).x, texelFetch(iChannel0, ivec2(200, 0), 0).x, high, 1.0); }"}]})";
  auto file =
      compositionFile(dict({{"nodes", array({dict({{"class", str("Shadertoy")}, {"program", str(program)}})})}}));
  Ref<QCComposition> composition = QCComposition::compositionWithData(xmlData(file.get()));
  ASSERT_TRUE(composition);
  Ref<QCRenderer> renderer = rendererFor(composition);
  ASSERT_TRUE(renderer);
  const Color8 expected{255, 0, static_cast<int>(std::lround((0.5 + 0.5 * kAmplitude) * 255)), 255};
  EXPECT_TRUE(near(renderUntil(renderer.get(), expected), expected, 3));
}

}  // namespace

// Renders a Shadertoy program (or one Shadertoy-style source) into the
// framebuffer the caller has bound for drawing.
//
// What the caller may rely on:
// - create(), render() and the destructor run where the GL context (or one
//   sharing with it) is current; the renderer owns its GL objects.
// - Passes run in the site's order, Buffers A to D, Cube A, then Image.
//   Each buffer is an RGBA32F target of the frame's size that keeps its
//   pixels from frame to frame (transparent black when the size changes);
//   a pass reading a buffer sees what it holds at that moment, so a buffer
//   reading itself sees the previous frame. Cube A renders its six faces
//   (cubeSize square, RGBA32F) the same way. Only the Image pass reaches
//   the output, with the caller's blend state.
// - iMouse follows the pointer fed with setMouse() before each frame (see
//   ShadertoyMouse); iTimeDelta is 0 on the first frame; iFrame counts from
//   0; iFrameRate is the frame's rate when given, else 1 / iTimeDelta;
//   iDate's month counts from 0, as on the site. A source in the glslCanvas
//   manner gets u_resolution, u_time, u_delta, u_mouse (the pointer),
//   u_date and u_frame when it declares them.
// - Image channels sample the caller's textures with (0,0) at the lower left
//   of the picture when the channel flips vertically (the site's default);
//   a texture whose rows run top first is turned upright by a copy, made
//   again only when the channel's texture, its size or the generation of
//   its pixels (ImageRef::generation) changes, and every frame for
//   generation 0. A channel's filter and wrap apply through sampler objects.
// - The keyboard channel is 256 x 3 texels by JavaScript key code: row 0
//   holds keys down, row 1 the keys pressed on this frame only, row 2 the
//   keys toggled by each press; values in the red component.
// - Audio channels read the texture given with setAudio() (512 x 2: the
//   spectrum row, then the waveform row), or silence.
// - GL state is as the caller left it when render() returns, as for the
//   ISF renderer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/composer/shaders/glsl_dialect.h"
#include "platform/composer/shaders/result.h"
#include "platform/composer/shaders/shader_frame.h"
#include "platform/composer/shaders/shader_sources.h"
#include "platform/composer/shaders/shader_value.h"
#include "platform/composer/shaders/shadertoy_mouse.h"
#include "platform/composer/shaders/shadertoy_program.h"

namespace lp::shaders {

struct ShadertoyRendererOptions {
  std::optional<GlslDialect> dialect;  // by default what the context offers
  bool opaque = true;                  // the Image pass's alpha is forced to 1
  float sampleRate = 44100.0f;         // iSampleRate
  int cubeSize = 512;                  // Cube A's faces, in pixels
};

class ShadertoyRenderer {
 public:
  static constexpr int kChannels = 4;
  static constexpr int kKeys = 256;

  // Generates, compiles and links every pass; a failure names the pass
  // and holds the driver's log, with lines counted from the top of the
  // pass's code (string 0) or of Common (string 2).
  static Result<std::unique_ptr<ShadertoyRenderer>> create(ShadertoyProgram program,
                                                           ShadertoyRendererOptions options = {});
  // One Image pass of `source` whose four channels are images.
  static Result<std::unique_ptr<ShadertoyRenderer>> create(std::string_view source,
                                                           ShadertoyRendererOptions options = {});
  ~ShadertoyRenderer();
  ShadertoyRenderer(const ShadertoyRenderer&) = delete;
  ShadertoyRenderer& operator=(const ShadertoyRenderer&) = delete;

  const ShadertoyProgram& program() const { return program_; }
  // The Image pass's stages.
  const ShaderSources& sources() const { return sources_; }
  // Whether every frame covers the output with alpha 1 (drawn with
  // blending off), as far as the Image pass's text tells
  // (imagePassOpaque).
  bool drawsOpaque() const { return opaque_; }

  // Gives channel `index` (0..3) of pass `pass` (of the Image pass for the
  // first form) a texture, or none with ImageRef{}; its iChannelTime is
  // `time` when given, else the frame's time. Used by Texture channels
  // (a GL_TEXTURE_2D) and Cubemap channels (a GL_TEXTURE_CUBE_MAP);
  // false for an index out of range.
  bool setChannel(int index, const ImageRef& image, std::optional<double> time = std::nullopt);
  bool setChannel(std::size_t pass, int index, const ImageRef& image, std::optional<double> time = std::nullopt);
  // The pointer for the coming frames, until the next call.
  void setMouse(const MouseState& state) { mouseState_ = state; }
  // iMouse as the last frame saw it.
  Vec4 mouse() const { return mouse_.value(); }
  // A key (JavaScript key code, 0..255) going down or up; repeats of a
  // held key change nothing.
  void setKey(int keyCode, bool down);
  // The texture audio channels read; ImageRef{} for silence.
  void setAudio(const ImageRef& image) { audio_ = image; }

  // Renders one frame of `frame.width` x `frame.height`; false, drawing
  // nothing, for an empty size.
  bool render(const ShaderFrame& frame);
  std::uint64_t frameCount() const { return clock_.count(); }
  // Uniform values sent to GL so far; a frame sends only those that changed
  // since the program last had them: for tests and benchmarks.
  std::uint64_t uniformsSent() const;
  // Upright copies of channel pictures made so far: for tests and
  // benchmarks.
  std::uint64_t uprightCopies() const;
  // Buffer 0..3 (A..D) as it stands after the last frame, for tests.
  ImageRef buffer(int index) const;

 private:
  struct State;
  struct Channel {
    ImageRef image;
    std::optional<double> time;
  };
  ShadertoyRenderer();
  Result<bool> setUp();

  ShadertoyProgram program_;
  ShaderSources sources_;
  ShadertoyRendererOptions options_;
  bool opaque_ = false;
  std::vector<std::array<Channel, kChannels>> channels_;  // per pass
  MouseState mouseState_;
  ShadertoyMouse mouse_;
  std::array<std::uint8_t, kKeys * 3> keys_{};
  bool keysChanged_ = true;
  ImageRef audio_;
  FrameClock clock_;
  std::unique_ptr<State> state_;
};

}  // namespace lp::shaders

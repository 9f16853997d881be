#include "platform/composer/shaders/shadertoy_renderer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/composer/shaders/gl_api.h"
#include "platform/composer/shaders/gl_program.h"
#include "platform/composer/shaders/gl_state_guard.h"
#include "platform/composer/shaders/gl_texture.h"
#include "platform/composer/shaders/quad_geometry.h"
#include "platform/composer/shaders/render_target.h"
#include "platform/composer/shaders/shadertoy_source.h"

namespace lp::shaders {
namespace {

constexpr int kAudioWidth = 512;

// For each cube face (+X, -X, +Y, -Y, +Z, -Z), the ray through the face's
// point (u, v) in -1..1 is basis * (u, v, 1), so that what a fragment
// writes lands where a lookup along that ray finds it. Column-major.
constexpr float kCubeFaces[6][9] = {
    {0, 0, -1, 0, -1, 0, 1, 0, 0}, {0, 0, 1, 0, -1, 0, -1, 0, 0}, {1, 0, 0, 0, 0, 1, 0, 1, 0},
    {1, 0, 0, 0, 0, -1, 0, -1, 0}, {1, 0, 0, 0, -1, 0, 0, 0, 1},  {-1, 0, 0, 0, -1, 0, 0, 0, -1},
};

struct PassUniforms {
  GLint resolution = -1;
  GLint time = -1;
  GLint timeDelta = -1;
  GLint frameRate = -1;
  GLint frame = -1;
  GLint channelTime = -1;
  GLint channelResolution = -1;
  GLint mouse = -1;
  GLint date = -1;
  GLint sampleRate = -1;
  GLint cubeFace = -1;
  // The glslCanvas manner.
  GLint canvasResolution = -1;
  GLint canvasTime = -1;
  GLint canvasDelta = -1;
  GLint canvasMouse = -1;
  GLint canvasDate = -1;
  GLint canvasFrame = -1;
};

// A channel's picture stored top row first, turned upright, and which
// pixels of which texture it holds.
struct UprightCopy {
  RenderTarget target;
  GLuint source = 0;
  std::uint64_t generation = 0;
};

struct PassState {
  GlProgram program;
  PassUniforms uniforms;
  std::array<UprightCopy, ShadertoyRenderer::kChannels> upright;
};

struct BufferState {
  RenderTarget front;
  RenderTarget back;
  bool mipmapped = false;  // some channel reads it with mipmaps
};

// What one channel binds for one pass.
struct Binding {
  GLenum target = GL_TEXTURE_2D;
  GLuint texture = 0;
  float width = 0.0f;
  float height = 0.0f;
  bool mipmaps = false;  // the texture has them, so the mipmap filter may apply
  double time = 0.0;
};

// What every pass of one frame is told.
struct FrameValues {
  double time = 0.0;
  double timeDelta = 0.0;
  double frameRate = 0.0;
  int frameIndex = 0;
  Vec4 mouse;
  MouseState pointer;
  Vec4 date;  // month from 0
  float sampleRate = 0.0f;
};

}  // namespace

struct ShadertoyRenderer::State {
  std::vector<PassState> passes;
  std::array<BufferState, 4> buffers;
  CubeRenderTarget cubeFront;
  CubeRenderTarget cubeBack;
  QuadGeometry quad;
  GlTexture blank;
  GLuint blankCube = 0;
  GlTexture keyboard;
  GlTexture silence;
  GLuint readFramebuffer = 0;
  GLuint samplers[3][2] = {};  // by filter, then wrap
  std::uint64_t uprightCopies = 0;

  ~State() {
    if (readFramebuffer != 0) {
      glDeleteFramebuffers(1, &readFramebuffer);
    }
    if (blankCube != 0) {
      glDeleteTextures(1, &blankCube);
    }
    for (auto& byWrap : samplers) {
      glDeleteSamplers(2, byWrap);
    }
  }

  void makeConstantTextures() {
    const std::uint8_t transparent[4] = {0, 0, 0, 0};
    blank.upload(1, 1, transparent);
    const std::vector<std::uint8_t> quiet(static_cast<std::size_t>(kAudioWidth) * 2 * 4, 0);
    silence.upload(kAudioWidth, 2, quiet.data());
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &previous);
    glGenTextures(1, &blankCube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, blankCube);
    for (int face = 0; face < 6; ++face) {
      glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face), 0, GL_RGBA8, 1, 1, 0, GL_RGBA,
                   GL_UNSIGNED_BYTE, transparent);
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_CUBE_MAP, static_cast<GLuint>(previous));

    for (int filter = 0; filter < 3; ++filter) {
      glGenSamplers(2, samplers[filter]);
      for (int wrap = 0; wrap < 2; ++wrap) {
        const GLuint sampler = samplers[filter][wrap];
        const GLint mode = wrap == 0 ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        const GLint mag = filter == 0 ? GL_NEAREST : GL_LINEAR;
        const GLint min = filter == 0 ? GL_NEAREST : (filter == 1 ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, mode);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, mode);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, mode);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, mag);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, min);
      }
    }
  }

  // The channel's texture with rows bottom first, mipmapped when asked
  // (a channel's filter stays what the program says). The copy is kept
  // while the texture and the generation of its pixels stay the same, so a
  // still picture costs nothing a frame; a picture whose owner does not
  // count its writes (generation 0) is copied every frame.
  GLuint uprightTexture(UprightCopy& copy, const ImageRef& image, bool mipmaps) {
    const bool remade = copy.target.ensure(image.width, image.height, false);
    if (!copy.target.valid()) {
      return 0;
    }
    if (!remade && image.generation != 0 && copy.source == image.texture && copy.generation == image.generation) {
      return copy.target.texture();
    }
    copy.source = 0;
    if (readFramebuffer == 0) {
      glGenFramebuffers(1, &readFramebuffer);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, image.texture, 0);
    if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      return 0;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy.target.framebuffer());
    glBlitFramebuffer(0, 0, image.width, image.height, 0, image.height, image.width, 0, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    if (mipmaps) {
      generateMipmaps(copy.target.texture());
    }
    copy.target.markWritten();
    copy.source = image.texture;
    copy.generation = image.generation;
    ++uprightCopies;
    return copy.target.texture();
  }

  static void generateMipmaps(GLuint texture) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
  }

  Binding bindingFor(const ShadertoyChannel& channel, PassState& pass, std::size_t index, const ImageRef& image,
                     const ImageRef& audio);
  static void setUniforms(GlProgram& program, const PassUniforms& u, const FrameValues& values, int width, int height,
                          const GLfloat* resolutions, const GLfloat* times);
  void draw(const ShadertoyPass& pass, const PassUniforms& u, GLuint output, bool blend, int width, int height);

  GLuint sampler(const ShadertoyChannel& channel, bool mipmaps) const {
    const int filter = channel.filter == TextureFilter::Mipmap && !mipmaps ? 1 : static_cast<int>(channel.filter);
    return samplers[filter][channel.wrap == TextureWrap::Repeat ? 1 : 0];
  }
};

ShadertoyRenderer::ShadertoyRenderer() : state_(std::make_unique<State>()) {}

ShadertoyRenderer::~ShadertoyRenderer() = default;

Result<std::unique_ptr<ShadertoyRenderer>> ShadertoyRenderer::create(std::string_view source,
                                                                     ShadertoyRendererOptions options) {
  return create(singlePassShadertoyProgram(std::string(source)), options);
}

Result<std::unique_ptr<ShadertoyRenderer>> ShadertoyRenderer::create(ShadertoyProgram program,
                                                                     ShadertoyRendererOptions options) {
  if (program.passes.empty() || program.passes.back().type != ShadertoyPassType::Image) {
    return Failure{"Shadertoy: the program has no Image pass"};
  }
  auto chosen = chooseGlslDialect(options.dialect);
  if (!chosen) {
    return Failure{chosen.error()};
  }
  options.dialect = *chosen;
  std::unique_ptr<ShadertoyRenderer> renderer(new ShadertoyRenderer());
  renderer->program_ = std::move(program);
  renderer->options_ = options;
  renderer->opaque_ = imagePassOpaque(renderer->program_, ShadertoySourceOptions{options.opaque});
  if (auto made = renderer->setUp(); !made) {
    return Failure{made.error()};
  }
  return renderer;
}

Result<bool> ShadertoyRenderer::setUp() {
  State& state = *state_;
  ShadertoySourceOptions sourceOptions;
  sourceOptions.opaque = options_.opaque;
  const bool several = program_.passes.size() > 1;
  for (std::size_t i = 0; i < program_.passes.size(); ++i) {
    const ShadertoyPass& pass = program_.passes[i];
    auto generated = generateShadertoyPassSources(program_, i, *options_.dialect, sourceOptions);
    if (!generated) {
      return Failure{generated.error()};
    }
    auto built = GlProgram::build(*generated, several ? "Shadertoy " + shadertoyPassName(pass) : "Shadertoy");
    if (!built) {
      return Failure{built.error()};
    }
    if (pass.type == ShadertoyPassType::Image) {
      sources_ = std::move(*generated);
    }
    PassState passState;
    passState.program = std::move(*built);
    const GlProgram& p = passState.program;
    PassUniforms& u = passState.uniforms;
    u.resolution = p.uniform("iResolution");
    u.time = p.uniform("iTime");
    u.timeDelta = p.uniform("iTimeDelta");
    u.frameRate = p.uniform("iFrameRate");
    u.frame = p.uniform("iFrame");
    u.channelTime = p.uniform("iChannelTime");
    u.channelResolution = p.uniform("iChannelResolution");
    u.mouse = p.uniform("iMouse");
    u.date = p.uniform("iDate");
    u.sampleRate = p.uniform("iSampleRate");
    u.cubeFace = p.uniform("shadertoy_CubeFace");
    u.canvasResolution = p.uniform("u_resolution");
    u.canvasTime = p.uniform("u_time");
    u.canvasDelta = p.uniform("u_delta");
    u.canvasMouse = p.uniform("u_mouse");
    u.canvasDate = p.uniform("u_date");
    u.canvasFrame = p.uniform("u_frame");
    {
      GlStateGuard guard;
      glUseProgram(p.id());
      for (int c = 0; c < kChannels; ++c) {
        glUniform1i(p.uniform(("iChannel" + std::to_string(c)).c_str()), c);
      }
    }
    for (const ShadertoyChannel& channel : pass.channels) {
      if (channel.type == ShadertoyChannelType::Buffer && channel.filter == TextureFilter::Mipmap) {
        state.buffers[static_cast<std::size_t>(channel.buffer)].mipmapped = true;
      }
    }
    state.passes.push_back(std::move(passState));
  }
  channels_.resize(program_.passes.size());
  state.makeConstantTextures();
  return true;
}

bool ShadertoyRenderer::setChannel(int index, const ImageRef& image, std::optional<double> time) {
  return setChannel(program_.passes.size() - 1, index, image, time);
}

bool ShadertoyRenderer::setChannel(std::size_t pass, int index, const ImageRef& image, std::optional<double> time) {
  if (pass >= channels_.size() || index < 0 || index >= kChannels) {
    return false;
  }
  channels_[pass][static_cast<std::size_t>(index)] = {image, time};
  return true;
}

void ShadertoyRenderer::setKey(int keyCode, bool down) {
  if (keyCode < 0 || keyCode >= kKeys) {
    return;
  }
  const auto key = static_cast<std::size_t>(keyCode);
  const bool wasDown = keys_[key] != 0;
  if (down == wasDown) {
    return;
  }
  keys_[key] = down ? 255 : 0;
  if (down) {
    keys_[kKeys + key] = 255;
    keys_[2 * kKeys + key] = keys_[2 * kKeys + key] != 0 ? 0 : 255;
  }
  keysChanged_ = true;
}

std::uint64_t ShadertoyRenderer::uniformsSent() const {
  std::uint64_t sent = 0;
  for (const PassState& pass : state_->passes) {
    sent += pass.program.uniformsSent();
  }
  return sent;
}

ImageRef ShadertoyRenderer::buffer(int index) const {
  if (index < 0 || index > 3) {
    return {};
  }
  const RenderTarget& front = state_->buffers[static_cast<std::size_t>(index)].front;
  return front.valid() ? ImageRef{front.texture(), front.width(), front.height(), false, front.generation()}
                       : ImageRef{};
}

std::uint64_t ShadertoyRenderer::uprightCopies() const { return state_->uprightCopies; }

void ShadertoyRenderer::State::setUniforms(GlProgram& program, const PassUniforms& u, const FrameValues& values,
                                           int width, int height, const GLfloat* resolutions, const GLfloat* times) {
  program.setVec3(u.resolution, static_cast<float>(width), static_cast<float>(height), 1.0f);
  program.setFloat(u.time, static_cast<float>(values.time));
  program.setFloat(u.timeDelta, static_cast<float>(values.timeDelta));
  program.setFloat(u.frameRate, static_cast<float>(values.frameRate));
  program.setInt(u.frame, values.frameIndex);
  program.setFloats(u.channelTime, kChannels, times);
  program.setVec3s(u.channelResolution, kChannels, resolutions);
  const Vec4& m = values.mouse;
  program.setVec4(u.mouse, m.x, m.y, m.z, m.w);
  const Vec4& d = values.date;
  program.setVec4(u.date, d.x, d.y, d.z, d.w);
  program.setFloat(u.sampleRate, values.sampleRate);
  program.setVec2(u.canvasResolution, static_cast<float>(width), static_cast<float>(height));
  program.setFloat(u.canvasTime, static_cast<float>(values.time));
  program.setFloat(u.canvasDelta, static_cast<float>(values.timeDelta));
  program.setVec2(u.canvasMouse, values.pointer.x, values.pointer.y);
  // glslViewer's u_date counts months from 1.
  program.setVec4(u.canvasDate, d.x, d.y + 1.0f, d.z, d.w);
  program.setInt(u.canvasFrame, values.frameIndex);
}

// The Image pass draws into the output with the caller's blending; a buffer
// draws into its spare and swaps, so that readers see the new pixels; Cube A
// does the same for each of its faces.
void ShadertoyRenderer::State::draw(const ShadertoyPass& pass, const PassUniforms& u, GLuint output, bool blend,
                                    int width, int height) {
  glViewport(0, 0, width, height);
  if (pass.type == ShadertoyPassType::Image) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, output);
    if (blend) {
      glEnable(GL_BLEND);
    }
    quad.draw();
    glDisable(GL_BLEND);
    return;
  }
  glDisable(GL_BLEND);
  if (pass.type == ShadertoyPassType::Buffer) {
    BufferState& buffer = buffers[static_cast<std::size_t>(pass.buffer)];
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, buffer.back.framebuffer());
    quad.draw();
    buffer.back.markWritten();
    std::swap(buffer.front, buffer.back);
    if (buffer.mipmapped) {
      generateMipmaps(buffer.front.texture());
    }
    return;
  }
  for (int face = 0; face < 6; ++face) {
    glUniformMatrix3fv(u.cubeFace, 1, GL_FALSE, kCubeFaces[face]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, cubeBack.framebuffer(face));
    quad.draw();
  }
  std::swap(cubeFront, cubeBack);
}

Binding ShadertoyRenderer::State::bindingFor(const ShadertoyChannel& channel, PassState& pass, std::size_t index,
                                             const ImageRef& image, const ImageRef& audio) {
  Binding binding;
  binding.texture = blank.id();
  switch (channel.type) {
    case ShadertoyChannelType::None:
      break;
    case ShadertoyChannelType::Buffer: {
      const BufferState& buffer = buffers[static_cast<std::size_t>(channel.buffer)];
      if (buffer.front.valid()) {
        binding = {GL_TEXTURE_2D,
                   buffer.front.texture(),
                   static_cast<float>(buffer.front.width()),
                   static_cast<float>(buffer.front.height()),
                   buffer.mipmapped,
                   0.0};
      }
      break;
    }
    case ShadertoyChannelType::Cube:
      binding.target = GL_TEXTURE_CUBE_MAP;
      binding.texture = cubeFront.valid() ? cubeFront.texture() : blankCube;
      binding.width = binding.height = static_cast<float>(cubeFront.size());
      break;
    case ShadertoyChannelType::Cubemap:
      // The caller's cube map texture, when it gave one.
      binding.target = GL_TEXTURE_CUBE_MAP;
      binding.texture = image.texture != 0 ? image.texture : blankCube;
      binding.width = static_cast<float>(image.width);
      binding.height = static_cast<float>(image.height);
      break;
    case ShadertoyChannelType::Keyboard:
      binding = {GL_TEXTURE_2D, keyboard.id(), ShadertoyRenderer::kKeys, 3, false, 0.0};
      break;
    case ShadertoyChannelType::Audio: {
      const bool given = audio.texture != 0 && audio.width > 0;
      binding = {GL_TEXTURE_2D,
                 given ? audio.texture : silence.id(),
                 static_cast<float>(given ? audio.width : kAudioWidth),
                 given ? static_cast<float>(audio.height) : 2.0f,
                 false,
                 0.0};
      break;
    }
    case ShadertoyChannelType::Texture: {
      if (image.texture == 0 || image.width <= 0 || image.height <= 0) {
        break;
      }
      // A picture stored top row first is turned upright for a channel
      // that flips, as the site flips its textures on upload.
      const bool mipmaps = channel.filter == TextureFilter::Mipmap;
      GLuint texture = image.texture;
      bool copied = false;
      if (image.flipped == channel.vflip) {
        if (const GLuint upright = uprightTexture(pass.upright[index], image, mipmaps); upright != 0) {
          texture = upright;
          copied = true;
        }
      }
      binding = {GL_TEXTURE_2D,     texture, static_cast<float>(image.width), static_cast<float>(image.height),
                 copied && mipmaps, 0.0};
      break;
    }
  }
  return binding;
}

bool ShadertoyRenderer::render(const ShaderFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0) {
    return false;
  }
  State& state = *state_;
  GlStateGuard guard;
  const GLuint output = guard.drawFramebuffer();

  if (keysChanged_) {
    std::vector<std::uint8_t> rgba(keys_.size() * 4, 0);
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      rgba[i * 4] = keys_[i];
      rgba[i * 4 + 3] = 255;
    }
    state.keyboard.upload(kKeys, 3, rgba.data());
    keysChanged_ = false;
  }

  FrameValues values;
  values.time = frame.time;
  values.timeDelta = clock_.timeDelta(frame);
  values.frameRate = frame.frameRate > 0.0 ? frame.frameRate : (values.timeDelta > 0.0 ? 1.0 / values.timeDelta : 0.0);
  values.frameIndex = clock_.frameIndex();
  values.mouse = mouse_.advance(mouseState_);
  values.pointer = mouseState_;
  values.sampleRate = options_.sampleRate;
  // Reading the local time takes the C library's lock; most shaders never
  // ask. The site counts months from 0.
  if (std::any_of(state.passes.begin(), state.passes.end(),
                  [](const PassState& p) { return p.uniforms.date >= 0 || p.uniforms.canvasDate >= 0; })) {
    values.date = frameDate(frame);
    values.date.y -= 1.0f;
  }

  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  state.quad.bind();
  for (std::size_t p = 0; p < program_.passes.size(); ++p) {
    const ShadertoyPass& pass = program_.passes[p];
    PassState& passState = state.passes[p];
    int width = frame.width;
    int height = frame.height;
    if (pass.type == ShadertoyPassType::Cube) {
      width = height = options_.cubeSize;
      state.cubeFront.ensure(width);
      state.cubeBack.ensure(width);
      if (!state.cubeFront.valid() || !state.cubeBack.valid()) {
        continue;
      }
    } else if (pass.type == ShadertoyPassType::Buffer) {
      BufferState& buffer = state.buffers[static_cast<std::size_t>(pass.buffer)];
      buffer.front.ensure(width, height, true);
      buffer.back.ensure(width, height, true);
      if (!buffer.front.valid() || !buffer.back.valid()) {
        continue;
      }
    }

    // Channels first: making an upright copy binds framebuffers.
    GLfloat resolutions[kChannels * 3];
    GLfloat times[kChannels];
    Binding bindings[kChannels];
    for (int c = 0; c < kChannels; ++c) {
      const auto ci = static_cast<std::size_t>(c);
      const Channel& given = channels_[p][ci];
      bindings[c] = state.bindingFor(pass.channels[ci], passState, ci, given.image, audio_);
      resolutions[c * 3] = bindings[c].width;
      resolutions[c * 3 + 1] = bindings[c].height;
      resolutions[c * 3 + 2] = bindings[c].width > 0.0f ? 1.0f : 0.0f;
      times[c] = static_cast<float>(given.time.value_or(frame.time));
    }

    glUseProgram(passState.program.id());
    State::setUniforms(passState.program, passState.uniforms, values, width, height, resolutions, times);
    for (int c = 0; c < kChannels; ++c) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(c));
      glBindTexture(bindings[c].target, bindings[c].texture);
      glBindSampler(static_cast<GLuint>(c),
                    state.sampler(pass.channels[static_cast<std::size_t>(c)], bindings[c].mipmaps));
    }

    state.draw(pass, passState.uniforms, output, guard.blendEnabled(), width, height);
    for (int c = 0; c < kChannels; ++c) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(c));
      glBindTexture(bindings[c].target, 0);
      glBindSampler(static_cast<GLuint>(c), 0);
    }
  }

  // A press shows on one frame only.
  bool pressed = false;
  for (int key = 0; key < kKeys; ++key) {
    pressed = pressed || keys_[static_cast<std::size_t>(kKeys + key)] != 0;
    keys_[static_cast<std::size_t>(kKeys + key)] = 0;
  }
  keysChanged_ = keysChanged_ || pressed;
  clock_.advance(frame);
  return true;
}

}  // namespace lp::shaders

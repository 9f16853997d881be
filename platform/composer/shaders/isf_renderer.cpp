#include "platform/composer/shaders/isf_renderer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/composer/shaders/gl_api.h"
#include "platform/composer/shaders/gl_program.h"
#include "platform/composer/shaders/gl_state_guard.h"
#include "platform/composer/shaders/gl_texture.h"
#include "platform/composer/shaders/glsl_text.h"
#include "platform/composer/shaders/isf_source.h"
#include "platform/composer/shaders/quad_geometry.h"
#include "platform/composer/shaders/render_target.h"
#include "platform/composer/shaders/size_expression.h"

namespace lp::shaders {
namespace {

struct ImageSlot {
  GLenum target = GL_TEXTURE_2D;  // GL_TEXTURE_CUBE_MAP for a cube
  GLint sampler = -1;
  GLint rect = -1;
  GLint size = -1;
  GLint flip = -1;
};

enum class SlotSource { Input, Buffer, Imported };

struct SlotBinding {
  SlotSource source = SlotSource::Input;
  std::size_t index = 0;  // into inputs, buffers or imported textures
};

struct Buffer {
  std::string name;
  std::size_t slot = 0;
  bool persistent = false;
  bool isFloat = false;
  bool readByShader = false;  // sampled somewhere: render into `back`, then swap
  bool written = false;       // by a pass of the current frame
  bool targeted = true;       // false for a buffer that no pass renders into
  RenderTarget front;
  RenderTarget back;
  // Only for buffers that no pass targets.
  std::optional<SizeExpression> width;
  std::optional<SizeExpression> height;
};

struct Pass {
  int buffer = -1;
  bool isFloat = false;
  std::optional<SizeExpression> width;
  std::optional<SizeExpression> height;
};

struct ImportedTexture {
  GlTexture texture;
  GlCubeTexture cube;
  int width = 0;
  int height = 0;
  unsigned int id() const { return cube.id() != 0 ? cube.id() : texture.id(); }
};

std::optional<SizeExpression> parseSize(const std::string& text, const std::vector<std::string>& names) {
  if (text.empty()) {
    return std::nullopt;
  }
  // The document checked every expression when it was read.
  auto parsed = SizeExpression::parse(text, names);
  return parsed ? std::optional<SizeExpression>(std::move(*parsed)) : std::nullopt;
}

}  // namespace

struct IsfRenderer::State {
  GlProgram program;
  GlProgram copyProgram;
  GLint copySource = -1;
  QuadGeometry quad;
  GLint passIndex = -1;
  GLint renderSize = -1;
  GLint time = -1;
  GLint timeDelta = -1;
  GLint date = -1;
  GLint frameIndex = -1;
  GLint beat = -1;  // the shared clock's, when the shader uses them
  GLint phase = -1;
  GLint tempo = -1;
  std::vector<GLint> inputLocations;    // per input; -1 for images and unused ones
  std::vector<std::string> imageNames;  // per slot, in texture-unit order
  std::vector<ImageSlot> slots;
  std::vector<SlotBinding> bindings;  // per slot
  std::vector<Buffer> buffers;
  std::vector<Pass> passes;
  std::vector<ImportedTexture> imported;
  GlTexture blank;
  GlCubeTexture blankCube;
  RenderTarget scratch;  // a last pass with a size of its own and no target
  std::vector<double> variables;
  int maxTextureSize = 4096;

  int evaluateSize(const std::optional<SizeExpression>& expression, int fallback) const {
    if (!expression) {
      return fallback;
    }
    const double value = expression->evaluate(variables);
    if (std::isnan(value)) {
      return fallback;
    }
    return static_cast<int>(std::clamp(std::floor(value), 1.0, static_cast<double>(maxTextureSize)));
  }

  std::size_t slotOf(const std::string& name) const {
    return static_cast<std::size_t>(std::find(imageNames.begin(), imageNames.end(), name) - imageNames.begin());
  }

  Result<bool> buildPrograms(const ShaderSources& sources, const GlslDialect& dialect);
  void findUniforms(const IsfDocument& document);
  void setUpPasses(const IsfDocument& document, const std::vector<std::string>& sizeNames);
  Result<bool> loadImportedImages(const IsfDocument& document, const IsfRendererOptions& options);
  Result<bool> loadImportedCube(const IsfImportedImage& image, const IsfDocument& document,
                                const IsfRendererOptions& options);
  void setConstantUniforms();

  void setFrameUniforms(const ShaderFrame& frame, double timeDelta, int frameIndex);
  void setInputUniforms(const IsfDocument& document, const std::vector<ShaderValue>& values);
  void bindImages(const std::vector<ShaderValue>& values);
  void drawToOutput(GLuint output, const ShaderFrame& frame, bool blend);
  void copyToOutput(GLuint texture, GLuint output, const ShaderFrame& frame, bool blend);
  bool renderIntoBuffer(Buffer& buffer, int width, int height, const std::vector<ShaderValue>& values);
  void renderPass(std::size_t index, const ShaderFrame& frame, GLuint output, bool blend,
                  const std::vector<ShaderValue>& values);
  void unbindImages();
};

Result<bool> IsfRenderer::State::buildPrograms(const ShaderSources& sources, const GlslDialect& dialect) {
  auto built = GlProgram::build(sources, "ISF");
  if (!built) {
    return Failure{built.error()};
  }
  program = std::move(*built);

  const std::string version = dialect.versionLine() + "\n";
  auto copy = GlProgram::build(
      {version + quadCopyVertexBody(), version + "in vec2 uv;\nuniform sampler2D source;\nout vec4 color;\n"
                                                 "void main()\n{\n    color = texture(source, uv);\n}\n"},
      "ISF");
  if (!copy) {
    return Failure{copy.error()};
  }
  copyProgram = std::move(*copy);
  copySource = copyProgram.uniform("source");
  return true;
}

void IsfRenderer::State::findUniforms(const IsfDocument& document) {
  passIndex = program.uniform("PASSINDEX");
  renderSize = program.uniform("RENDERSIZE");
  time = program.uniform("TIME");
  timeDelta = program.uniform("TIMEDELTA");
  date = program.uniform("DATE");
  frameIndex = program.uniform("FRAMEINDEX");
  // An input of one of these names keeps its uniform to itself.
  const auto sharedClock = [&](const char* name) { return document.findInput(name) ? -1 : program.uniform(name); };
  beat = sharedClock("BEAT");
  phase = sharedClock("PHASE");
  tempo = sharedClock("TEMPO");
  slots.resize(imageNames.size());
  bindings.resize(imageNames.size());
  for (std::size_t i = 0; i < imageNames.size(); ++i) {
    const std::string& name = imageNames[i];
    ImageSlot& slot = slots[i];
    slot.target = isfImageIsCube(document, name) ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    slot.sampler = program.uniform(name.c_str());
    slot.rect = program.uniform(("_" + name + "_imgRect").c_str());
    slot.size = program.uniform(("_" + name + "_imgSize").c_str());
    slot.flip = program.uniform(("_" + name + "_flip").c_str());
  }
}

// One Buffer per distinct TARGET (several passes may render into one) and
// per buffer that no pass targets.
void IsfRenderer::State::setUpPasses(const IsfDocument& document, const std::vector<std::string>& sizeNames) {
  for (const IsfPass& pass : document.passes) {
    Pass compiled;
    compiled.isFloat = pass.floatTarget;
    compiled.width = parseSize(pass.width, sizeNames);
    compiled.height = parseSize(pass.height, sizeNames);
    if (!pass.target.empty()) {
      auto it =
          std::find_if(buffers.begin(), buffers.end(), [&pass](const Buffer& b) { return b.name == pass.target; });
      if (it == buffers.end()) {
        Buffer buffer;
        buffer.name = pass.target;
        buffer.slot = slotOf(pass.target);
        buffers.push_back(std::move(buffer));
        it = buffers.end() - 1;
      }
      it->persistent = it->persistent || pass.persistent;
      it->isFloat = it->isFloat || pass.floatTarget;
      compiled.buffer = static_cast<int>(it - buffers.begin());
    }
    passes.push_back(std::move(compiled));
  }
  for (const IsfBuffer& extra : document.extraBuffers) {
    Buffer buffer;
    buffer.name = extra.name;
    buffer.slot = slotOf(extra.name);
    buffer.persistent = true;
    buffer.targeted = false;
    buffer.isFloat = extra.floatTarget;
    buffer.width = parseSize(extra.width, sizeNames);
    buffer.height = parseSize(extra.height, sizeNames);
    buffers.push_back(std::move(buffer));
  }
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    Buffer& buffer = buffers[i];
    buffer.readByShader = slots[buffer.slot].sampler >= 0;
    bindings[buffer.slot] = {SlotSource::Buffer, i};
  }
}

Result<bool> IsfRenderer::State::loadImportedImages(const IsfDocument& document, const IsfRendererOptions& options) {
  if (!document.imported.empty() && !options.loadImage) {
    return Failure{"ISF: the shader imports images but no image loader was given"};
  }
  for (const IsfImportedImage& image : document.imported) {
    if (image.isCube()) {
      if (auto cube = loadImportedCube(image, document, options); !cube) {
        return cube;
      }
      continue;
    }
    auto loaded = options.loadImage(image, document.directory);
    if (!loaded) {
      return Failure{loaded.error()};
    }
    const RgbaImage& rgba = *loaded;
    if (rgba.width <= 0 || rgba.height <= 0 || rgba.width > maxTextureSize || rgba.height > maxTextureSize ||
        rgba.pixels.size() != static_cast<std::size_t>(rgba.width) * static_cast<std::size_t>(rgba.height) * 4) {
      return Failure{"ISF: the imported image '" + image.name + "' (" + image.path + ") has " +
                     std::to_string(rgba.pixels.size()) + " bytes for " + std::to_string(rgba.width) + "x" +
                     std::to_string(rgba.height) + " pixels"};
    }
    // Rows go to GL bottom first, so the texture needs no flip.
    const std::size_t row = static_cast<std::size_t>(rgba.width) * 4;
    std::vector<std::uint8_t> flipped(rgba.pixels.size());
    for (int y = 0; y < rgba.height; ++y) {
      std::copy_n(rgba.pixels.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y)), row,
                  flipped.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(rgba.height - 1 - y)));
    }
    ImportedTexture texture{GlTexture(), GlCubeTexture(), rgba.width, rgba.height};
    texture.texture.upload(rgba.width, rgba.height, flipped.data());
    imported.push_back(std::move(texture));
    bindings[slotOf(image.name)] = {SlotSource::Imported, imported.size() - 1};
  }
  return true;
}

// The six files of an IMPORTED cube, each read by the loader, square and
// of one size.
Result<bool> IsfRenderer::State::loadImportedCube(const IsfImportedImage& image, const IsfDocument& document,
                                                  const IsfRendererOptions& options) {
  std::vector<RgbaImage> faces;
  for (const IsfImportedFile& file : isfImportedFiles(image)) {
    const std::string& path = file.path;
    auto loaded = options.loadImage(IsfImportedImage{file.name, path, {}}, document.directory);
    if (!loaded) {
      return Failure{loaded.error()};
    }
    const RgbaImage& face = *loaded;
    const int size = faces.empty() ? face.width : faces.front().width;
    if (face.width != size || face.height != size || size <= 0 || size > maxTextureSize ||
        face.pixels.size() != static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4) {
      return Failure{"ISF: the faces of the IMPORTED cube '" + image.name + "' are not squares of one size (" + path +
                     ")"};
    }
    faces.push_back(std::move(*loaded));
  }
  const void* pixels[6];
  for (int face = 0; face < 6; ++face) {
    pixels[face] = faces[static_cast<std::size_t>(face)].pixels.data();
  }
  ImportedTexture texture;
  texture.width = texture.height = faces.front().width;
  texture.cube.upload(texture.width, pixels, texture.width * 4);
  imported.push_back(std::move(texture));
  bindings[slotOf(image.name)] = {SlotSource::Imported, imported.size() - 1};
  return true;
}

void IsfRenderer::State::setConstantUniforms() {
  const std::uint8_t transparent[4] = {0, 0, 0, 0};
  blank.upload(1, 1, transparent);
  const void* faces[6] = {transparent, transparent, transparent, transparent, transparent, transparent};
  blankCube.upload(1, faces, 4);
  GlStateGuard guard;
  glUseProgram(program.id());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].sampler >= 0) {
      glUniform1i(slots[i].sampler, static_cast<GLint>(i));
    }
    if (slots[i].rect >= 0) {
      // Every texture here is a whole GL_TEXTURE_2D.
      glUniform4f(slots[i].rect, 0.0f, 0.0f, 1.0f, 1.0f);
    }
  }
  glUseProgram(copyProgram.id());
  glUniform1i(copySource, 0);
}

IsfRenderer::IsfRenderer(IsfDocument document, GlslDialect dialect)
    : document_(std::move(document)), dialect_(dialect), state_(std::make_unique<State>()) {}

IsfRenderer::~IsfRenderer() = default;

Result<std::unique_ptr<IsfRenderer>> IsfRenderer::create(IsfDocument document, IsfRendererOptions options) {
  auto chosen = chooseGlslDialect(options.dialect);
  if (!chosen) {
    return Failure{chosen.error()};
  }
  auto generated = generateIsfSources(document, *chosen);
  if (!generated) {
    return Failure{generated.error()};
  }
  std::unique_ptr<IsfRenderer> renderer(new IsfRenderer(std::move(document), *chosen));
  renderer->sources_ = std::move(*generated);
  renderer->opaque_ = renderer->document_.vertexSource.empty() &&
                      writesOnlyOpaqueAlpha(renderer->document_.fragmentSource, "gl_FragColor");
  if (auto made = renderer->setUp(options); !made) {
    return Failure{made.error()};
  }
  return renderer;
}

Result<bool> IsfRenderer::setUp(const IsfRendererOptions& options) {
  State& state = *state_;
  GLint maxUnits = 16;
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &maxUnits);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &state.maxTextureSize);
  state.imageNames = isfImageNames(document_);
  if (static_cast<GLint>(state.imageNames.size()) > maxUnits) {
    return Failure{"ISF: the shader uses " + std::to_string(state.imageNames.size()) + " images, the context allows " +
                   std::to_string(maxUnits)};
  }
  if (auto built = state.buildPrograms(sources_, dialect_); !built) {
    // A second attempt, the way the older hosts' GLSL took the shader;
    // a failure reports the attempt whose compiler complained least.
    IsfSourceOptions legacy;
    legacy.renameReservedWords = true;
    auto renamed = generateIsfSources(document_, dialect_, legacy);
    if (!renamed) {
      return built;
    }
    auto second = state.buildPrograms(*renamed, dialect_);
    if (!second) {
      auto errors = [](const std::string& log) {
        std::size_t count = 0;
        for (std::size_t at = log.find("error"); at != std::string::npos; at = log.find("error", at + 1)) {
          ++count;
        }
        return count;
      };
      return errors(second.error()) < errors(built.error()) ? second : built;
    }
    sources_ = std::move(*renamed);
  }
  state.findUniforms(document_);

  values_.resize(document_.inputs.size());
  eventPending_.assign(document_.inputs.size(), false);
  state.inputLocations.assign(document_.inputs.size(), -1);
  for (std::size_t i = 0; i < document_.inputs.size(); ++i) {
    const InputInfo& input = document_.inputs[i];
    values_[i] = isImageType(input.type) ? ShaderValue(ImageRef{}) : input.defaultValue;
    if (isImageType(input.type)) {
      state.bindings[state.slotOf(input.name)] = {SlotSource::Input, i};
    } else {
      state.inputLocations[i] = state.program.uniform(input.name.c_str());
    }
  }

  const std::vector<std::string> sizeNames = sizeExpressionNames(document_);
  state.setUpPasses(document_, sizeNames);
  if (auto loaded = state.loadImportedImages(document_, options); !loaded) {
    return loaded;
  }
  state.variables.assign(sizeNames.size(), 0.0);
  state.setConstantUniforms();
  return true;
}

std::optional<std::size_t> IsfRenderer::inputIndex(std::string_view name) const {
  const InputInfo* input = document_.findInput(name);
  if (input == nullptr) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(input - document_.inputs.data());
}

bool IsfRenderer::setInput(std::string_view name, const ShaderValue& value) {
  const auto index = inputIndex(name);
  return index && setInput(*index, value);
}

bool IsfRenderer::setInput(std::size_t index, const ShaderValue& value) {
  if (index >= values_.size()) {
    return false;
  }
  switch (document_.inputs[index].type) {
    case InputType::Event:
      if (!value.isScalar()) {
        return false;
      }
      if (value.toBool()) {
        eventPending_[index] = true;
        values_[index] = true;
      }
      return true;
    case InputType::Bool:
      if (!value.isScalar()) {
        return false;
      }
      values_[index] = value.toBool();
      return true;
    case InputType::Long:
      if (!value.isScalar()) {
        return false;
      }
      values_[index] = value.toInt();
      return true;
    case InputType::Float:
      if (!value.isScalar()) {
        return false;
      }
      values_[index] = value.toFloat();
      return true;
    case InputType::Point2D:
      if (value.kind() != ShaderValue::Kind::Vec2) {
        return false;
      }
      values_[index] = value;
      return true;
    case InputType::Color:
      if (value.kind() != ShaderValue::Kind::Vec4) {
        return false;
      }
      values_[index] = value;
      return true;
    case InputType::Image:
    case InputType::Audio:
    case InputType::AudioFFT:
    case InputType::Cube:
      if (value.kind() != ShaderValue::Kind::Image && !value.isNone()) {
        return false;
      }
      values_[index] = value.toImage();
      return true;
  }
  return false;
}

std::uint64_t IsfRenderer::uniformsSent() const { return state_->program.uniformsSent(); }

ImageRef IsfRenderer::buffer(std::string_view name) const {
  for (const Buffer& buffer : state_->buffers) {
    if (buffer.name == name && buffer.front.valid()) {
      return {buffer.front.texture(), buffer.front.width(), buffer.front.height(), false, buffer.front.generation()};
    }
  }
  return {};
}

void IsfRenderer::State::setFrameUniforms(const ShaderFrame& frame, double delta, int index) {
  program.setFloat(time, static_cast<float>(frame.time));
  program.setFloat(timeDelta, static_cast<float>(delta));
  if (date >= 0) {
    // Reading the local time takes the C library's lock; most shaders
    // never ask.
    const Vec4 now = frameDate(frame);
    program.setVec4(date, now.x, now.y, now.z, now.w);
  }
  program.setInt(frameIndex, index);
  program.setFloat(beat, static_cast<float>(frame.beat));
  program.setFloat(phase, static_cast<float>(frame.phase));
  program.setFloat(tempo, static_cast<float>(frame.tempo));
}

void IsfRenderer::State::setInputUniforms(const IsfDocument& document, const std::vector<ShaderValue>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const GLint location = inputLocations[i];
    if (location < 0) {
      continue;
    }
    const ShaderValue& value = values[i];
    switch (document.inputs[i].type) {
      case InputType::Event:
      case InputType::Bool:
      case InputType::Long:
        program.setInt(location, value.toInt());
        break;
      case InputType::Float:
        program.setFloat(location, value.toFloat());
        break;
      case InputType::Point2D: {
        const Vec2 v = value.toVec2();
        program.setVec2(location, v.x, v.y);
        break;
      }
      case InputType::Color: {
        const Vec4 v = value.toVec4();
        program.setVec4(location, v.x, v.y, v.z, v.w);
        break;
      }
      default:
        break;
    }
  }
}

void IsfRenderer::State::bindImages(const std::vector<ShaderValue>& values) {
  for (std::size_t slot = 0; slot < slots.size(); ++slot) {
    const SlotBinding& binding = bindings[slot];
    const ImageSlot& uniforms = slots[slot];
    GLuint texture = uniforms.target == GL_TEXTURE_CUBE_MAP ? blankCube.id() : blank.id();
    int width = 0;
    int height = 0;
    bool flip = false;
    switch (binding.source) {
      case SlotSource::Input: {
        const ImageRef image = values[binding.index].toImage();
        if (image.texture != 0) {
          texture = image.texture;
          width = image.width;
          height = image.height;
          flip = image.flipped;
        }
        break;
      }
      case SlotSource::Buffer: {
        const Buffer& buffer = buffers[binding.index];
        if (buffer.front.valid()) {
          width = buffer.front.width();
          height = buffer.front.height();
          if (buffer.persistent || buffer.written) {
            texture = buffer.front.texture();
          }
        }
        break;
      }
      case SlotSource::Imported: {
        const ImportedTexture& image = imported[binding.index];
        texture = image.id();
        width = image.width;
        height = image.height;
        break;
      }
    }
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(slot));
    glBindTexture(uniforms.target, texture);
    program.setVec2(uniforms.size, static_cast<float>(width), static_cast<float>(height));
    program.setInt(uniforms.flip, flip ? 1 : 0);
  }
}

void IsfRenderer::State::unbindImages() {
  for (std::size_t slot = 0; slot < slots.size(); ++slot) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(slot));
    glBindTexture(slots[slot].target, 0);
  }
}

// The caller's blend state applies to what reaches the output, and only
// there.
void IsfRenderer::State::drawToOutput(GLuint output, const ShaderFrame& frame, bool blend) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, output);
  glViewport(0, 0, frame.width, frame.height);
  if (blend) {
    glEnable(GL_BLEND);
  }
  quad.draw();
  glDisable(GL_BLEND);
}

void IsfRenderer::State::copyToOutput(GLuint texture, GLuint output, const ShaderFrame& frame, bool blend) {
  glUseProgram(copyProgram.id());
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  drawToOutput(output, frame, blend);
  glUseProgram(program.id());
}

bool IsfRenderer::State::renderIntoBuffer(Buffer& buffer, int width, int height,
                                          const std::vector<ShaderValue>& values) {
  // A resize starts a persistent buffer over from black.
  buffer.front.ensure(width, height, buffer.isFloat);
  RenderTarget* destination = &buffer.front;
  if (buffer.readByShader) {
    // Never sample the texture being drawn into: draw into the spare
    // and swap, so this pass reads the previous pixels.
    buffer.back.ensure(width, height, buffer.isFloat);
    destination = &buffer.back;
  }
  if (!destination->valid()) {
    return false;
  }
  bindImages(values);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, destination->framebuffer());
  glViewport(0, 0, width, height);
  glDisable(GL_BLEND);
  quad.draw();
  destination->markWritten();
  if (buffer.readByShader) {
    std::swap(buffer.front, buffer.back);
  }
  buffer.written = true;
  return true;
}

void IsfRenderer::State::renderPass(std::size_t index, const ShaderFrame& frame, GLuint output, bool blend,
                                    const std::vector<ShaderValue>& values) {
  const Pass& pass = passes[index];
  const bool last = index + 1 == passes.size();
  const int width = evaluateSize(pass.width, frame.width);
  const int height = evaluateSize(pass.height, frame.height);
  program.setInt(passIndex, static_cast<GLint>(index));
  program.setVec2(renderSize, static_cast<float>(width), static_cast<float>(height));

  if (pass.buffer >= 0) {
    Buffer& buffer = buffers[static_cast<std::size_t>(pass.buffer)];
    if (renderIntoBuffer(buffer, width, height, values) && last) {
      copyToOutput(buffer.front.texture(), output, frame, blend);
    }
    return;
  }
  bindImages(values);
  if (width == frame.width && height == frame.height) {
    drawToOutput(output, frame, blend);
    return;
  }
  // A pass of its own size reaches the output scaled.
  scratch.ensure(width, height, pass.isFloat);
  if (!scratch.valid()) {
    return;
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, scratch.framebuffer());
  glViewport(0, 0, width, height);
  glDisable(GL_BLEND);
  quad.draw();
  scratch.markWritten();
  copyToOutput(scratch.texture(), output, frame, blend);
}

bool IsfRenderer::render(const ShaderFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0) {
    return false;
  }
  State& state = *state_;
  GlStateGuard guard;
  const GLuint output = guard.drawFramebuffer();

  // Size expressions see the render size and the numeric inputs.
  state.variables[0] = frame.width;
  state.variables[1] = frame.height;
  for (std::size_t i = 0; i < values_.size(); ++i) {
    state.variables[2 + i] = values_[i].isScalar() ? values_[i].toFloat() : 0.0;
  }

  glUseProgram(state.program.id());
  state.quad.bind();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  state.setFrameUniforms(frame, clock_.timeDelta(frame), clock_.frameIndex());
  state.setInputUniforms(document_, values_);

  // Buffers that no pass targets still need storage to be read from.
  for (Buffer& buffer : state.buffers) {
    if (!buffer.targeted) {
      buffer.front.ensure(state.evaluateSize(buffer.width, frame.width),
                          state.evaluateSize(buffer.height, frame.height), buffer.isFloat);
    }
  }
  for (std::size_t index = 0; index < state.passes.size(); ++index) {
    state.renderPass(index, frame, output, guard.blendEnabled(), values_);
  }

  state.unbindImages();
  for (Buffer& buffer : state.buffers) {
    buffer.written = false;
  }
  for (std::size_t i = 0; i < eventPending_.size(); ++i) {
    if (eventPending_[i]) {
      eventPending_[i] = false;
      values_[i] = false;
    }
  }
  clock_.advance(frame);
  return true;
}

}  // namespace lp::shaders

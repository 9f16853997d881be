// Renders an ISF shader, pass by pass, into the framebuffer the caller has
// bound for drawing.
//
// What the caller may rely on:
// - create(), render() and the destructor run on a thread where the GL
//   context (or one sharing with it) is current; the renderer owns its
//   program, buffers and imported textures and deletes them with itself.
// - Passes with a TARGET render into RGBA8 buffers (RGBA32F when FLOAT),
//   sized by their WIDTH and HEIGHT expressions, evaluated once per frame.
//   Persistent buffers keep their pixels from frame to frame and start
//   again from transparent black when their size changes; other buffers are
//   dropped after each frame, so a pass that reads one before any pass of
//   the frame has written it reads transparent black.
// - The last pass always ends up in the output at the frame's size (and
//   also in its TARGET when it names one). The caller's blend state applies
//   to that final draw only; depth and scissor tests are off throughout.
// - Framebuffer bindings, viewport, program, vertex array, active texture
//   unit and the blend, depth, scissor and cull switches are as the caller
//   left them when render() returns; the texture units used are unbound.
// - An event input given true is true on exactly the next frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/composer/shaders/glsl_dialect.h"
#include "platform/composer/shaders/isf_document.h"
#include "platform/composer/shaders/result.h"
#include "platform/composer/shaders/shader_frame.h"
#include "platform/composer/shaders/shader_sources.h"
#include "platform/composer/shaders/shader_value.h"

namespace lp::shaders {

// Decoded pixels: `width` x `height`, four bytes (R, G, B, A) a pixel, rows
// from the top of the picture down, as image files store them.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// Gives the pixels of an IMPORTED image, from a file (its path relative to
// `directory`, the shader's folder) or from data the caller keeps; a
// failure's message is passed on as the renderer's error.
using ImportedImageLoader =
    std::function<Result<RgbaImage>(const IsfImportedImage& image, const std::string& directory)>;

struct IsfRendererOptions {
  // The GLSL to write; by default what the current context offers.
  std::optional<GlslDialect> dialect;
  // Needed when the shader imports images.
  ImportedImageLoader loadImage;
};

class IsfRenderer {
 public:
  // Generates, compiles and links the shader and loads its imported
  // images. A compile failure's message holds the driver's log.
  static Result<std::unique_ptr<IsfRenderer>> create(IsfDocument document, IsfRendererOptions options = {});

  ~IsfRenderer();
  IsfRenderer(const IsfRenderer&) = delete;
  IsfRenderer& operator=(const IsfRenderer&) = delete;

  const IsfDocument& document() const { return document_; }
  const ShaderSources& sources() const { return sources_; }
  const GlslDialect& dialect() const { return dialect_; }
  // Whether every frame covers the output with alpha 1 (drawn with
  // blending off), as far as the shader's text tells: the default vertex
  // stage, and a fragment stage that writes only alpha 1
  // (writesOnlyOpaqueAlpha), which then holds for every pass and buffer.
  bool drawsOpaque() const { return opaque_; }

  // Sets an input for the frames to come. Numbers convert among bool,
  // long and float inputs; point2D takes a Vec2, color a Vec4, images an
  // ImageRef (or nothing, for no image). Returns false, changing nothing,
  // for an unknown input or a value that does not fit.
  bool setInput(std::string_view name, const ShaderValue& value);
  bool setInput(std::size_t index, const ShaderValue& value);
  // The value the next frame will use; an event reads true while pending.
  const ShaderValue& input(std::size_t index) const { return values_[index]; }
  // The index of the input named `name` in document().inputs.
  std::optional<std::size_t> inputIndex(std::string_view name) const;

  // Renders one frame of `frame.width` x `frame.height` into the bound
  // draw framebuffer. Returns false, drawing nothing, for an empty size.
  bool render(const ShaderFrame& frame);

  // A named buffer as it stands after the last frame (texture 0 for an
  // unknown name or a buffer not yet made): for tests and diagnostics.
  ImageRef buffer(std::string_view name) const;
  // Frames rendered so far.
  std::uint64_t frameCount() const { return clock_.count(); }
  // Uniform values sent to GL so far; a frame sends only those that changed
  // since the program last had them: for tests and benchmarks.
  std::uint64_t uniformsSent() const;

 private:
  struct State;
  IsfRenderer(IsfDocument document, GlslDialect dialect);
  // Everything create() does once the sources are generated.
  Result<bool> setUp(const IsfRendererOptions& options);

  IsfDocument document_;
  GlslDialect dialect_;
  ShaderSources sources_;
  std::vector<ShaderValue> values_;
  std::vector<bool> eventPending_;
  bool opaque_ = false;
  FrameClock clock_;
  std::unique_ptr<State> state_;
};

}  // namespace lp::shaders

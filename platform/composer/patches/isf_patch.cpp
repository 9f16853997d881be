// "ISF": an Interactive Shader Format shader drawn over the drawable, its
// inputs published as ports (see shader_ports.h).
//
// Settings: "source" (the .fs text) or "path" (a .fs file, relative to the
// composition's folder; a .vs beside it is used too); "vertexSource";
// "images" (IMPORTED name -> the image file's data, which makes a packed
// composition self-contained; an imported image without data is read
// from its PATH, relative to the .fs file's folder or, for a "source"
// shader, to the composition's folder); "blending"; "audioDevice" (the
// capture device that audio and audioFFT inputs hear when no image is
// given them; the default input unless named).
//
// The shader is compiled on the first frame; one that does not compile is
// reported once, with the driver's log, and draws nothing.
#include <memory>
#include <vector>

#include "platform/appkit/media/image_codec.h"
#include "platform/composer/composition_builder.h"
#include "platform/composer/patches/audio_texture.h"
#include "platform/composer/patches/blend_mode.h"
#include "platform/composer/patches/cube_image_texture.h"
#include "platform/composer/patches/builtin_patches.h"
#include "platform/composer/patches/composition_location.h"
#include "platform/composer/patches/image_texture.h"
#include "platform/composer/patches/shader_patch.h"
#include "platform/composer/patches/shader_ports.h"
#include "platform/composer/shaders/isf_renderer.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/value_conversions.h"

namespace lp::composer {

namespace {

using lp::shaders::InputType;

class IsfPatch final : public ShaderPatch<lp::shaders::IsfRenderer> {
 public:
  IsfPatch(lp::shaders::IsfDocument document, Ref<NSDictionary> images, BlendMode blend, std::string audioDevice)
      : ShaderPatch(blend),
        document_(std::move(document)),
        images_(std::move(images)),
        audioDevice_(std::move(audioDevice)) {
    for (const auto& input : document_.inputs) {
      Ref<NSObject> initial;
      Ref<NSDictionary> attributes = attributesForInput(input, &initial);
      QCPort* port = addInputPort(input.name, portTypeForInput(input), attributes);
      if (initial) port->setValue(initial);
      ports_.push_back({port, ~std::uint64_t(0), std::make_unique<ImageTexture>(), nullptr, nullptr});
    }
  }

 protected:
  void prepare(lp::shaders::IsfRenderer& renderer, const FrameState& frame) override {
    for (std::size_t i = 0; i < ports_.size(); ++i) {
      PortState& state = ports_[i];
      const auto& input = document_.inputs[i];
      if (lp::shaders::isImageType(input.type)) {
        if (input.type == InputType::Cube) {
          if (!state.cube) state.cube = std::make_unique<CubeImageTexture>();
          renderer.setInput(i, state.cube->update(state.port->value()));
          continue;
        }
        const bool hears = input.type != InputType::Image && !state.port->value();
        renderer.setInput(
            i, hears ? audioTexture(state, input).update() : state.texture->update(state.port->value(), frame.time));
        continue;
      }
      if (state.port->generation() == state.generation) continue;
      state.generation = state.port->generation();
      if (input.type == InputType::Event) {
        // An event fires once for each time its port turns true.
        if (state.port->booleanValue()) {
          renderer.setInput(i, true);
          state.port->setValue(kCFBooleanFalse);
          state.generation = state.port->generation();
        }
        continue;
      }
      renderer.setInput(i, shaderValueForInput(input, state.port->value()));
    }
  }

  lp::shaders::Result<std::unique_ptr<lp::shaders::IsfRenderer>> makeRenderer() override {
    const std::string folder = compositionFolder(this);
    lp::shaders::IsfRendererOptions options;
    options.loadImage = [this, folder](const lp::shaders::IsfImportedImage& image,
                                       const std::string& directory) -> lp::shaders::Result<lp::shaders::RgbaImage> {
      Ref<NSData> data;
      if (images_) data = lp::as<NSData>(images_->objectForKey(image.name));
      if (!data) {
        std::string base = directory.empty() ? folder : directory;
        std::string path = image.path;
        if (path.empty() || path.front() != '/') {
          if (base.empty()) {
            return lp::shaders::Failure{"ISF: the imported image \"" + image.name +
                                        "\" has no data and the composition's folder is unknown"};
          }
          path = base + "/" + path;
        }
        data = NSData::dataWithContentsOfFile(path);
        if (!data) return lp::shaders::Failure{"ISF: cannot read the imported image \"" + path + "\""};
      }
      auto decoded = lp::decodeImage(data->bytes(), data->length());
      if (!decoded) {
        return lp::shaders::Failure{"ISF: the imported image \"" + image.name + "\": " + decoded.error()};
      }
      return lp::shaders::RgbaImage{decoded->width, decoded->height, std::move(decoded->rgba)};
    };
    return lp::shaders::IsfRenderer::create(document_, std::move(options));
  }

 private:
  struct PortState {
    QCPort* port;
    std::uint64_t generation;
    std::unique_ptr<ImageTexture> texture;
    std::unique_ptr<AudioTexture> audio;  // made when the input first hears the capture
    std::unique_ptr<CubeImageTexture> cube;
  };

  AudioTexture& audioTexture(PortState& state, const lp::shaders::InputInfo& input) {
    if (!state.audio) {
      const int wanted = input.maxValue.isScalar() ? input.maxValue.toInt() : 0;
      state.audio = std::make_unique<AudioTexture>(
          input.type == InputType::Audio ? AudioLayout::IsfWaveform : AudioLayout::IsfSpectrum, wanted,
          AudioAnalyzer::shared(audioDevice_));
    }
    return *state.audio;
  }

  lp::shaders::IsfDocument document_;
  Ref<NSDictionary> images_;
  std::string audioDevice_;
  std::vector<PortState> ports_;
};

Ref<QCPatch> makeIsfPatch(const NSDictionary* entry, CompositionBuilder& builder) {
  lp::shaders::Result<lp::shaders::IsfDocument> document = lp::shaders::Failure{""};
  if (NSString* source = CompositionBuilder::stringSetting(entry, "source")) {
    NSString* vertex = CompositionBuilder::stringSetting(entry, "vertexSource");
    document = lp::shaders::parseIsfDocument(source->view(), vertex ? vertex->view() : std::string_view());
  } else if (NSString* path = CompositionBuilder::stringSetting(entry, "path")) {
    document = lp::shaders::loadIsfFile(builder.resolvePath(path));
  } else {
    raiseCompositionException("an ISF patch needs a \"source\" or a \"path\"");
  }
  if (!document) raiseCompositionException(document.error());
  NSDictionary* images = CompositionBuilder::dictionarySetting(entry, "images");
  if (images) {
    for (const auto& item : *images) {
      if (!lp::as<NSData>(item.value.get())) raiseCompositionException("the \"images\" of an ISF patch should be data");
    }
  }
  NSString* audioDevice = CompositionBuilder::stringSetting(entry, "audioDevice");
  return makeRef<IsfPatch>(std::move(document.value()), Ref<NSDictionary>(images), blendModeSetting(entry),
                           audioDevice ? audioDevice->str() : std::string());
}

}  // namespace

void registerIsfPatch(const PatchClassSink& add) { add("ISF", makeIsfPatch); }

}  // namespace lp::composer

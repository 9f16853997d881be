// "Shadertoy": a Shadertoy-style fragment shader (mainImage, or a main of
// its own), or a whole Shadertoy program, drawn over the drawable. iMouse
// follows the render arguments: the position from
// "QCRuntimeMouseLocationKey" (normalised to the window, so scaled by the
// drawable's size), the button from the mouse-down, -dragged and -up
// events of "QCRuntimeEventKey"; the keyboard channel follows the key-down
// and key-up events there.
//
// Settings: "source" or "path" (relative to the composition's folder) for
// one shader, whose inputs "iChannel0" to "iChannel3" are images; or
// "program", the site's JSON of a whole program, with an image input for
// each channel that reads a picture ("iChannel1" for the Image pass,
// "BufferA.iChannel0" for the others; see shadertoy_composition.h) and
// "images" (that key -> the picture's data) for the pictures it ships.
// "opaque" (true unless false: the Image pass's alpha forced to 1);
// "blending"; "audioDevice" (the capture device that music and microphone
// channels hear; the default input unless named).
#include <memory>
#include <vector>

#include "platform/appkit/media/ns_image.h"
#include "platform/appkit/views/ns_event.h"
#include "platform/composer/composer_log.h"
#include "platform/composer/composition_builder.h"
#include "platform/composer/patches/audio_texture.h"
#include "platform/composer/patches/blend_mode.h"
#include "platform/composer/patches/cube_image_texture.h"
#include "platform/composer/patches/builtin_patches.h"
#include "platform/composer/patches/image_texture.h"
#include "platform/composer/patches/javascript_key_codes.h"
#include "platform/composer/patches/shader_patch.h"
#include "platform/composer/patches/shader_ports.h"
#include "platform/composer/shaders/shadertoy_renderer.h"
#include "platform/composer/shadertoy_composition.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/value_conversions.h"

namespace lp::composer {

namespace {

using lp::shaders::ShadertoyChannelType;
using lp::shaders::ShadertoyProgram;
using lp::shaders::ShadertoyRenderer;

class ShadertoyPatch final : public ShaderPatch<ShadertoyRenderer> {
 public:
  ShadertoyPatch(ShadertoyProgram program, const NSDictionary* images, bool opaque, BlendMode blend,
                 std::string audioDevice)
      : ShaderPatch(blend), program_(std::move(program)), opaque_(opaque), audioDevice_(std::move(audioDevice)) {
    for (std::size_t p = 0; p < program_.passes.size(); ++p) {
      const auto& pass = program_.passes[p];
      for (std::size_t c = 0; c < pass.channels.size(); ++c) {
        hears_ = hears_ || pass.channels[c].type == ShadertoyChannelType::Audio;
        const bool cube = pass.channels[c].type == ShadertoyChannelType::Cubemap;
        if (pass.channels[c].type != ShadertoyChannelType::Texture && !cube) continue;
        const std::string key = shadertoyChannelPortKey(pass, c);
        Channel channel{p, static_cast<int>(c),
                        addInputPort(key, PortType::Image, portAttributes(key, PortType::Image)),
                        std::make_unique<ImageTexture>(), cube ? std::make_unique<CubeImageTexture>() : nullptr};
        if (const auto* data = images ? lp::as<NSData>(images->objectForKey(key)) : nullptr) {
          std::string why;
          if (Ref<NSImage> image = NSImage::createWithData(data, &why)) {
            channel.port->setValue(image);
          } else {
            logLine("Shadertoy: the picture for \"%s\" does not decode (%s); it reads as transparent black",
                    key.c_str(), why.c_str());
          }
        }
        channels_.push_back(std::move(channel));
      }
    }
  }

 protected:
  lp::shaders::Result<std::unique_ptr<ShadertoyRenderer>> makeRenderer() override {
    lp::shaders::ShadertoyRendererOptions options;
    options.opaque = opaque_;
    return ShadertoyRenderer::create(program_, options);
  }

  void prepare(ShadertoyRenderer& renderer, const FrameState& frame) override {
    for (Channel& channel : channels_) {
      renderer.setChannel(channel.pass, channel.index,
                          channel.cube ? channel.cube->update(channel.port->value())
                                       : channel.texture->update(channel.port->value(), frame.time));
    }
    const auto* event = lp::as<NSEvent>(inputEvent(frame));
    if (event && (event->type() == NSEventTypeKeyDown || event->type() == NSEventTypeKeyUp)) {
      renderer.setKey(javascriptKeyCode(event->keyCode()), event->type() == NSEventTypeKeyDown);
    }
    renderer.setMouse(mouseState(frame, event));
    if (hears_) {
      if (!audio_) {
        audio_ = std::make_unique<AudioTexture>(AudioLayout::ShadertoyChannel, 0, AudioAnalyzer::shared(audioDevice_));
      }
      renderer.setAudio(audio_->update());
    }
  }

 private:
  lp::shaders::MouseState mouseState(const FrameState& frame, const NSEvent* event) {
    if (event) {
      switch (event->type()) {
        case NSEventTypeLeftMouseDown:
        case NSEventTypeLeftMouseDragged:
          down_ = true;
          break;
        case NSEventTypeLeftMouseUp:
          down_ = false;
          break;
        default:
          break;
      }
    }
    if (const std::optional<NSPoint> location = mouseLocation(frame)) mouse_ = *location;
    return lp::shaders::MouseState{static_cast<float>(mouse_.x * frame.width),
                                   static_cast<float>(mouse_.y * frame.height), down_};
  }

  struct Channel {
    std::size_t pass = 0;
    int index = 0;
    QCPort* port = nullptr;
    std::unique_ptr<ImageTexture> texture;
    std::unique_ptr<CubeImageTexture> cube;  // for a cube map channel
  };
  ShadertoyProgram program_;
  bool opaque_;
  std::string audioDevice_;
  bool hears_ = false;  // some channel is music or microphone
  std::unique_ptr<AudioTexture> audio_;
  std::vector<Channel> channels_;
  NSPoint mouse_{};
  bool down_ = false;
};

Ref<QCPatch> makeShadertoyPatch(const NSDictionary* entry, CompositionBuilder& builder) {
  ShadertoyProgram program;
  if (NSString* text = CompositionBuilder::stringSetting(entry, "program")) {
    auto parsed = lp::shaders::parseShadertoyJson(text->view());
    if (!parsed) raiseCompositionException(parsed.error());
    program = std::move(*parsed);
  } else {
    program = lp::shaders::singlePassShadertoyProgram(shaderSourceSetting(entry, builder, nullptr));
  }
  NSDictionary* images = CompositionBuilder::dictionarySetting(entry, "images");
  NSObject* opaque = entry->objectForKey("opaque");
  NSString* audioDevice = CompositionBuilder::stringSetting(entry, "audioDevice");
  return makeRef<ShadertoyPatch>(std::move(program), images, opaque ? lp::boolValue(opaque) : true,
                                 blendModeSetting(entry), audioDevice ? audioDevice->str() : std::string());
}

}  // namespace

void registerShadertoyPatch(const PatchClassSink& add) { add("Shadertoy", makeShadertoyPatch); }

}  // namespace lp::composer

// "Shadertoy": a Shadertoy-style fragment shader (mainImage) drawn over the
// drawable. Inputs "iChannel0" to "iChannel3" are images; iMouse follows the
// render arguments: the position from "QCRuntimeMouseLocationKey"
// (normalised to the window, so scaled by the drawable's size), the button
// from the mouse-down, -dragged and -up events of "QCRuntimeEventKey".
//
// Settings: "source" or "path" (relative to the composition's folder);
// "opaque" (true unless false: alpha forced to 1); "blending".
#include <array>
#include <memory>

#include "platform/appkit/views/ns_event.h"
#include "platform/composer/composition_builder.h"
#include "platform/composer/patches/blend_mode.h"
#include "platform/composer/patches/builtin_patches.h"
#include "platform/composer/patches/image_texture.h"
#include "platform/composer/patches/shader_patch.h"
#include "platform/composer/patches/shader_ports.h"
#include "platform/composer/shaders/shadertoy_renderer.h"
#include "platform/foundation/value_conversions.h"

namespace lp::composer {

namespace {

using lp::shaders::ShadertoyRenderer;

class ShadertoyPatch final : public ShaderPatch<ShadertoyRenderer> {
 public:
  ShadertoyPatch(std::string source, bool opaque, BlendMode blend)
      : ShaderPatch(blend), source_(std::move(source)), opaque_(opaque) {
    for (int i = 0; i < ShadertoyRenderer::kChannels; ++i) {
      const std::string key = "iChannel" + std::to_string(i);
      channels_[i].port = addInputPort(key, PortType::Image, portAttributes(key, PortType::Image));
    }
  }

 protected:
  lp::shaders::Result<std::unique_ptr<ShadertoyRenderer>> makeRenderer() override {
    lp::shaders::ShadertoyRendererOptions options;
    options.opaque = opaque_;
    return ShadertoyRenderer::create(source_, options);
  }

  void prepare(ShadertoyRenderer& renderer, const FrameState& frame) override {
    for (int i = 0; i < ShadertoyRenderer::kChannels; ++i) {
      renderer.setChannel(i, channels_[i].texture.update(channels_[i].port->value()));
    }
    renderer.setMouse(mouseState(frame));
  }

 private:
  lp::shaders::MouseState mouseState(const FrameState& frame) {
    if (const auto* event = lp::as<NSEvent>(inputEvent(frame))) {
      switch (event->type()) {
        case NSEventTypeLeftMouseDown:
        case NSEventTypeLeftMouseDragged: down_ = true; break;
        case NSEventTypeLeftMouseUp: down_ = false; break;
        default: break;
      }
    }
    if (const std::optional<NSPoint> location = mouseLocation(frame)) mouse_ = *location;
    return lp::shaders::MouseState{static_cast<float>(mouse_.x * frame.width),
                                   static_cast<float>(mouse_.y * frame.height), down_};
  }

  struct Channel {
    QCPort* port = nullptr;
    ImageTexture texture;
  };
  std::string source_;
  bool opaque_;
  std::array<Channel, ShadertoyRenderer::kChannels> channels_;
  NSPoint mouse_{};
  bool down_ = false;
};

}  // namespace

void registerShadertoyPatch(const PatchClassSink& add) {
  add("Shadertoy", [](const NSDictionary* entry, CompositionBuilder& builder) -> Ref<QCPatch> {
    std::string source = shaderSourceSetting(entry, builder, nullptr);
    NSObject* opaque = entry->objectForKey("opaque");
    return makeRef<ShadertoyPatch>(std::move(source), opaque ? lp::boolValue(opaque) : true, blendModeSetting(entry));
  });
}

}  // namespace lp::composer

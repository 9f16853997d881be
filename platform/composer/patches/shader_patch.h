// What the shader patches ("ISF", "Shadertoy") share: a renderer made on
// the first frame, when the composition's context is current (a shader
// that does not compile is reported once, with the driver's log, and the
// patch draws nothing from then on), and each frame's draw over the whole
// drawable with the patch's blending.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/composer/frame_state.h"
#include "platform/composer/patches/blend_mode.h"
#include "platform/composer/qc_patch.h"
#include "platform/composer/shaders/result.h"
#include "platform/composer/shaders/shader_frame.h"

namespace lp::composer {

template <class Renderer>
class ShaderPatch : public QCPatch {
 protected:
  explicit ShaderPatch(BlendMode blend) : blend_(blend) {}

  // Makes the renderer; a failure's message is the patch's error.
  virtual lp::shaders::Result<std::unique_ptr<Renderer>> makeRenderer() = 0;
  // Hands the renderer this frame's inputs, just before it draws.
  virtual void prepare(Renderer& renderer, const FrameState& frame) = 0;

  bool execute(FrameState& frame, std::string& error) final {
    if (broken_) return false;
    if (!renderer_) {
      auto made = makeRenderer();
      if (!made) {
        broken_ = true;
        error = made.error();
        return false;
      }
      renderer_ = std::move(made.value());
    }
    prepare(*renderer_, frame);
    lp::shaders::ShaderFrame shaderFrame;
    shaderFrame.width = frame.width;
    shaderFrame.height = frame.height;
    shaderFrame.time = frame.time;
    if (const std::optional<SharedBeat> beat = sharedBeat(frame)) {
      shaderFrame.beat = beat->beat;
      shaderFrame.phase = beat->phase;
      shaderFrame.tempo = beat->tempo;
    }
    ScopedBlend blend(blend_);
    if (renderer_->render(shaderFrame)) {
      frame.opaque = opaqueAfterDraw(blend_, frame.opaque, renderer_->drawsOpaque());
    }
    return true;
  }

 private:
  BlendMode blend_;
  std::unique_ptr<Renderer> renderer_;
  bool broken_ = false;
};

}  // namespace lp::composer

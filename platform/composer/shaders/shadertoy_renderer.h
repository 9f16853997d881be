// Renders Shadertoy-style GLSL into the framebuffer the caller has bound
// for drawing, one pass a frame.
//
// What the caller may rely on:
// - create(), render() and the destructor run where the GL context (or one
//   sharing with it) is current; the renderer owns its GL objects.
// - iMouse follows the pointer fed with setMouse() before each frame (see
//   ShadertoyMouse); iTimeDelta is 0 on the first frame; iFrame counts from
//   0; iFrameRate is the frame's rate when given, else 1 / iTimeDelta.
// - iChannel0..3 sample the caller's textures with (0,0) at the lower left
//   of the picture; a channel whose rows run top first is turned upright
//   by a copy each frame.
// - GL state is as the caller left it when render() returns, as for the
//   ISF renderer; the caller's blend state applies to the draw.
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

namespace lp::shaders {

struct ShadertoyRendererOptions {
    std::optional<GlslDialect> dialect; // by default what the context offers
    bool opaque = true;                 // force alpha to 1
    float sampleRate = 44100.0f;        // iSampleRate
};

class ShadertoyRenderer {
public:
    static constexpr int kChannels = 4;

    // Generates, compiles and links; a compile failure's message holds the
    // driver's log, with lines counted from the top of `source`.
    static Result<std::unique_ptr<ShadertoyRenderer>> create(std::string_view source,
                                                             ShadertoyRendererOptions options = {});
    ~ShadertoyRenderer();
    ShadertoyRenderer(const ShadertoyRenderer&) = delete;
    ShadertoyRenderer& operator=(const ShadertoyRenderer&) = delete;

    const ShaderSources& sources() const { return sources_; }

    // Gives channel `index` (0..3) a texture, or none with ImageRef{}; its
    // iChannelTime is `time` when given, else the frame's time. False for
    // an index out of range.
    bool setChannel(int index, const ImageRef& image, std::optional<double> time = std::nullopt);
    // The pointer for the coming frames, until the next call.
    void setMouse(const MouseState& state) { mouseState_ = state; }
    // iMouse as the last frame saw it.
    Vec4 mouse() const { return mouse_.value(); }

    // Renders one frame of `frame.width` x `frame.height`; false, drawing
    // nothing, for an empty size.
    bool render(const ShaderFrame& frame);
    std::uint64_t frameCount() const { return clock_.count(); }

private:
    struct State;
    struct Channel {
        ImageRef image;
        std::optional<double> time;
    };
    ShadertoyRenderer();

    ShaderSources sources_;
    ShadertoyRendererOptions options_;
    std::array<Channel, kChannels> channels_{};
    MouseState mouseState_;
    ShadertoyMouse mouse_;
    FrameClock clock_;
    std::unique_ptr<State> state_;
};

} // namespace lp::shaders

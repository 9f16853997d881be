#include "platform/composer/shaders/shadertoy_renderer.h"

#include <utility>

#include "platform/composer/shaders/gl_api.h"
#include "platform/composer/shaders/gl_program.h"
#include "platform/composer/shaders/gl_state_guard.h"
#include "platform/composer/shaders/gl_texture.h"
#include "platform/composer/shaders/quad_geometry.h"
#include "platform/composer/shaders/render_target.h"
#include "platform/composer/shaders/shadertoy_source.h"

namespace lp::shaders {

struct ShadertoyRenderer::State {
    GlProgram program;
    QuadGeometry quad;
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
    GlTexture blank;
    GLuint readFramebuffer = 0;
    std::array<RenderTarget, kChannels> upright; // copies of channels stored top row first

    ~State()
    {
        if (readFramebuffer != 0) {
            glDeleteFramebuffers(1, &readFramebuffer);
        }
    }

    // The channel's texture with rows bottom first.
    GLuint uprightTexture(int index, const ImageRef& image)
    {
        if (!image.flipped) {
            return image.texture;
        }
        RenderTarget& copy = upright[static_cast<std::size_t>(index)];
        copy.ensure(image.width, image.height, false);
        if (!copy.valid()) {
            return image.texture;
        }
        if (readFramebuffer == 0) {
            glGenFramebuffers(1, &readFramebuffer);
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, image.texture, 0);
        if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            return image.texture;
        }
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy.framebuffer());
        glBlitFramebuffer(0, 0, image.width, image.height, 0, image.height, image.width, 0, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        return copy.texture();
    }
};

ShadertoyRenderer::ShadertoyRenderer() : state_(std::make_unique<State>()) {}

ShadertoyRenderer::~ShadertoyRenderer() = default;

Result<std::unique_ptr<ShadertoyRenderer>> ShadertoyRenderer::create(std::string_view source,
                                                                     ShadertoyRendererOptions options)
{
    auto chosen = chooseGlslDialect(options.dialect);
    if (!chosen) {
        return Failure{chosen.error()};
    }
    const GlslDialect dialect = *chosen;
    ShadertoySourceOptions sourceOptions;
    sourceOptions.opaque = options.opaque;
    auto generated = generateShadertoySources(source, dialect, sourceOptions);
    if (!generated) {
        return Failure{generated.error()};
    }
    auto program = GlProgram::build(*generated, "Shadertoy");
    if (!program) {
        return Failure{program.error()};
    }

    std::unique_ptr<ShadertoyRenderer> renderer(new ShadertoyRenderer());
    renderer->sources_ = std::move(*generated);
    renderer->options_ = options;
    State& state = *renderer->state_;
    state.program = std::move(*program);
    const GlProgram& p = state.program;
    state.resolution = p.uniform("iResolution");
    state.time = p.uniform("iTime");
    state.timeDelta = p.uniform("iTimeDelta");
    state.frameRate = p.uniform("iFrameRate");
    state.frame = p.uniform("iFrame");
    state.channelTime = p.uniform("iChannelTime");
    state.channelResolution = p.uniform("iChannelResolution");
    state.mouse = p.uniform("iMouse");
    state.date = p.uniform("iDate");
    state.sampleRate = p.uniform("iSampleRate");

    const std::uint8_t transparent[4] = {0, 0, 0, 0};
    state.blank.upload(1, 1, transparent);

    {
        GlStateGuard guard;
        glUseProgram(p.id());
        for (int i = 0; i < kChannels; ++i) {
            const std::string name = "iChannel" + std::to_string(i);
            glUniform1i(p.uniform(name.c_str()), i);
        }
    }
    return renderer;
}

bool ShadertoyRenderer::setChannel(int index, const ImageRef& image, std::optional<double> time)
{
    if (index < 0 || index >= kChannels) {
        return false;
    }
    channels_[static_cast<std::size_t>(index)] = {image, time};
    return true;
}

bool ShadertoyRenderer::render(const ShaderFrame& frame)
{
    if (frame.width <= 0 || frame.height <= 0) {
        return false;
    }
    State& state = *state_;
    GlStateGuard guard;
    const GLuint output = guard.drawFramebuffer();

    GLuint textures[kChannels];
    GLfloat resolutions[kChannels * 3];
    GLfloat times[kChannels];
    for (int i = 0; i < kChannels; ++i) {
        const Channel& channel = channels_[static_cast<std::size_t>(i)];
        const bool present = channel.image.texture != 0 && channel.image.width > 0 && channel.image.height > 0;
        textures[i] = present ? state.uprightTexture(i, channel.image) : state.blank.id();
        resolutions[i * 3] = present ? static_cast<float>(channel.image.width) : 0.0f;
        resolutions[i * 3 + 1] = present ? static_cast<float>(channel.image.height) : 0.0f;
        resolutions[i * 3 + 2] = present ? 1.0f : 0.0f;
        times[i] = static_cast<float>(channel.time.value_or(frame.time));
    }

    const double timeDelta = clock_.timeDelta(frame);
    const double frameRate = frame.frameRate > 0.0 ? frame.frameRate : (timeDelta > 0.0 ? 1.0 / timeDelta : 0.0);
    const Vec4 mouse = mouse_.advance(mouseState_);

    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, output);
    glViewport(0, 0, frame.width, frame.height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glUseProgram(state.program.id());
    glUniform3f(state.resolution, static_cast<float>(frame.width), static_cast<float>(frame.height), 1.0f);
    glUniform1f(state.time, static_cast<float>(frame.time));
    glUniform1f(state.timeDelta, static_cast<float>(timeDelta));
    glUniform1f(state.frameRate, static_cast<float>(frameRate));
    glUniform1i(state.frame, clock_.frameIndex());
    glUniform1fv(state.channelTime, kChannels, times);
    glUniform3fv(state.channelResolution, kChannels, resolutions);
    glUniform4f(state.mouse, mouse.x, mouse.y, mouse.z, mouse.w);
    if (state.date >= 0) {
        // As for ISF: only for a shader that reads iDate.
        const Vec4 date = frameDate(frame);
        glUniform4f(state.date, date.x, date.y, date.z, date.w);
    }
    glUniform1f(state.sampleRate, options_.sampleRate);
    for (int i = 0; i < kChannels; ++i) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glBindTexture(GL_TEXTURE_2D, textures[i]);
    }
    state.quad.bind();
    state.quad.draw();
    for (int i = 0; i < kChannels; ++i) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    clock_.advance(frame);
    return true;
}

} // namespace lp::shaders

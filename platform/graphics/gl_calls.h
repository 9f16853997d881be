// The GL calls that name their context. Each makes `ctx` current on the
// calling thread when it is not (under the rule of cgl_context.h) and then
// issues the call there, so that code holding a context handle need not
// know which context is current on its thread. The context stays current
// afterwards. A null `ctx` is a programmer's mistake and asserts; when the
// driver refuses to make the context current, the call is dropped (nothing
// else is current on the thread then, so it could reach no other context).
#pragma once

#include "platform/graphics/cgl_context.h"

#include <cstdint>
#include <vector>

namespace lp::gl {

using GLenum = std::uint32_t;
using GLbitfield = std::uint32_t;
using GLsizei = int;
using GLfloat = float;

inline constexpr GLbitfield kColorBufferBit = 0x4000;    // GL_COLOR_BUFFER_BIT
inline constexpr GLbitfield kDepthBufferBit = 0x0100;    // GL_DEPTH_BUFFER_BIT
inline constexpr GLbitfield kStencilBufferBit = 0x0400;  // GL_STENCIL_BUFFER_BIT
inline constexpr GLenum kMultisample = 0x809D;           // GL_MULTISAMPLE

void clearColor(CGLContextObj ctx, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
void clear(CGLContextObj ctx, GLbitfield mask);
void enable(CGLContextObj ctx, GLenum capability);
void disable(CGLContextObj ctx, GLenum capability);
void viewport(CGLContextObj ctx, GLint x, GLint y, GLsizei width, GLsizei height);
void flush(CGLContextObj ctx);

// Binds the framebuffer that stands for the context's drawable (0 on a
// window system's own, an offscreen framebuffer on headless) for drawing and
// reading, and returns its name. Render code that means "the window" uses
// this instead of binding 0.
unsigned bindDrawableFramebuffer(CGLContextObj ctx);

// The drawable's pixels in the rectangle from (0, 0) of width x height: 8-bit
// RGBA, rows from the bottom up (GL's order). Empty when the context cannot
// be made current.
std::vector<std::uint8_t> readDrawablePixels(CGLContextObj ctx, int width, int height);

// Draws 8-bit RGBA pixels (rows from the bottom up) over the drawable,
// blended by their alpha, their lower-left corner at (x, y) in drawable
// pixels; what falls outside the drawable is clipped. The context's blend,
// program and framebuffer state are as they were afterwards. The frame is
// no longer marked opaque (lp::cgl::setFrameOpaque).
void drawPixelsOver(CGLContextObj ctx, int x, int y, int width, int height, const std::uint8_t* rgba);

}  // namespace lp::gl

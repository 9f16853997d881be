#include "platform/graphics/gl_calls.h"

#include "platform/graphics/gl_service.h"
#include "platform/runtime/lp_assert.h"

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

namespace lp::gl {
namespace {

bool makeCurrentHere(CGLContextObj ctx)
{
    LP_ASSERT(ctx != nullptr, "GL: a call named no context");
    return CGLGetCurrentContext() == ctx || CGLSetCurrentContext(ctx) == kCGLNoError;
}

} // namespace

void clearColor(CGLContextObj ctx, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)
{
    if (!makeCurrentHere(ctx)) {
        return;
    }
    glClearColor(red, green, blue, alpha);
}

void clear(CGLContextObj ctx, GLbitfield mask)
{
    if (!makeCurrentHere(ctx)) {
        return;
    }
    glClear(mask);
}

void enable(CGLContextObj ctx, GLenum capability)
{
    if (!makeCurrentHere(ctx)) {
        return;
    }
    glEnable(capability);
}

void disable(CGLContextObj ctx, GLenum capability)
{
    if (!makeCurrentHere(ctx)) {
        return;
    }
    glDisable(capability);
}

void viewport(CGLContextObj ctx, GLint x, GLint y, GLsizei width, GLsizei height)
{
    if (!makeCurrentHere(ctx)) {
        return;
    }
    glViewport(x, y, width, height);
}

void flush(CGLContextObj ctx)
{
    if (!makeCurrentHere(ctx)) {
        return;
    }
    glFlush();
}

unsigned bindDrawableFramebuffer(CGLContextObj ctx)
{
    if (!makeCurrentHere(ctx)) {
        return 0;
    }
    const unsigned name = glService().defaultFramebuffer(*backendContext(ctx));
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    return name;
}

} // namespace lp::gl

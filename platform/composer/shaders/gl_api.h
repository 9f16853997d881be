// OpenGL as the shader core calls it: functions by their prototypes,
// resolved through the vendor-neutral libOpenGL, so that the same code runs
// in an EGL context (headless) and a GLX one (SDL). Include only from .cpp
// files; the public headers name GL objects as plain unsigned ints.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/backends/sdl/background_pass.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <iterator>

namespace lp::sdl {
namespace {

// The colour it is given, at every pixel of a rectangle given in clip
// coordinates, whatever the matrices and the fixed-function texturing,
// lighting and fog say.
constexpr const char* kVertex =
    "#version 110\n"
    "void main() { gl_Position = gl_Vertex; }\n";
constexpr const char* kFragment =
    "#version 110\n"
    "uniform vec4 background;\n"
    "void main() { gl_FragColor = background; }\n";

GLuint compiled(GLenum type, const char* source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == 0) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// The switches the draw needs off, put back on afterwards where they were.
constexpr GLenum kTurnedOff[] = {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_CULL_FACE, GL_ALPHA_TEST};

}  // namespace

unsigned BackgroundPass::program() {
  if (program_ != 0 || failed_) {
    return program_;
  }
  const GLuint vertex = compiled(GL_VERTEX_SHADER, kVertex);
  const GLuint fragment = compiled(GL_FRAGMENT_SHADER, kFragment);
  GLuint made = 0;
  if (vertex != 0 && fragment != 0) {
    made = glCreateProgram();
    glAttachShader(made, vertex);
    glAttachShader(made, fragment);
    glLinkProgram(made);
    GLint ok = 0;
    glGetProgramiv(made, GL_LINK_STATUS, &ok);
    if (ok == 0) {
      glDeleteProgram(made);
      made = 0;
    }
  }
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  if (made == 0) {
    failed_ = true;
    std::fprintf(stderr, "SDL: this driver cannot draw the window's background under transparent pixels\n");
    return 0;
  }
  program_ = made;
  color_ = glGetUniformLocation(made, "background");
  return program_;
}

// Only the state this draw depends on and the frame's code may have
// changed is read and put back: pushing and popping every attribute, as a
// fixed-function draw would need, also makes the driver check all of its
// state again at the next draw.
void BackgroundPass::draw(unsigned framebuffer, float red, float green, float blue, float alpha, int width,
                          int height) {
  const GLuint own = program();
  if (own == 0) {
    return;
  }
  GLint previousProgram = 0, previousFramebuffer = 0;
  GLint viewport[4] = {0, 0, 0, 0};
  GLint equationRGB = 0, equationAlpha = 0, sourceRGB = 0, destinationRGB = 0, sourceAlpha = 0, destinationAlpha = 0;
  GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousFramebuffer);
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_BLEND_EQUATION_RGB, &equationRGB);
  glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &equationAlpha);
  glGetIntegerv(GL_BLEND_SRC_RGB, &sourceRGB);
  glGetIntegerv(GL_BLEND_DST_RGB, &destinationRGB);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &sourceAlpha);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &destinationAlpha);
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  const bool blending = glIsEnabled(GL_BLEND) == GL_TRUE;
  bool wasOn[std::size(kTurnedOff)];
  for (std::size_t i = 0; i < std::size(kTurnedOff); ++i) {
    wasOn[i] = glIsEnabled(kTurnedOff[i]) == GL_TRUE;
    if (wasOn[i]) {
      glDisable(kTurnedOff[i]);
    }
  }

  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  glViewport(0, 0, width, height);
  glUseProgram(own);
  glUniform4f(color_, red, green, blue, alpha);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFuncSeparate(GL_ONE_MINUS_DST_ALPHA, GL_ONE, GL_ONE_MINUS_DST_ALPHA, GL_ONE);
  glRectf(-1, -1, 1, 1);

  glBlendFuncSeparate(static_cast<GLenum>(sourceRGB), static_cast<GLenum>(destinationRGB),
                      static_cast<GLenum>(sourceAlpha), static_cast<GLenum>(destinationAlpha));
  glBlendEquationSeparate(static_cast<GLenum>(equationRGB), static_cast<GLenum>(equationAlpha));
  if (!blending) {
    glDisable(GL_BLEND);
  }
  glColorMask(mask[0], mask[1], mask[2], mask[3]);
  for (std::size_t i = 0; i < std::size(kTurnedOff); ++i) {
    if (wasOn[i]) {
      glEnable(kTurnedOff[i]);
    }
  }
  glUseProgram(static_cast<GLuint>(previousProgram));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
}

}  // namespace lp::sdl

#include "platform/composer/shaders/gl_program.h"

#include <string>
#include <utility>

#include "platform/composer/shaders/gl_api.h"

namespace lp::shaders {
namespace {

// The info log of a shader or a program object, without the trailing
// NUL and newlines the drivers leave.
template <auto getParameter, auto getInfoLog>
std::string infoLog(GLuint object) {
  GLint length = 0;
  getParameter(object, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    getInfoLog(object, length, nullptr, log.data());
  }
  while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) {
    log.pop_back();
  }
  return log;
}

Result<GLuint> compile(GLenum type, const std::string& source, std::string_view subsystem) {
  GLuint shader = glCreateShader(type);
  if (shader == 0) {
    return Failure{std::string(subsystem) + ": could not create a shader object"};
  }
  const char* text = source.c_str();
  const GLint length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    const std::string log = infoLog<glGetShaderiv, glGetShaderInfoLog>(shader);
    glDeleteShader(shader);
    return Failure{std::string(subsystem) + ": the " + (type == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                   " stage did not compile\n" + log};
  }
  return shader;
}

}  // namespace

GlProgram::~GlProgram() {
  if (program_ != 0) {
    glDeleteProgram(program_);
  }
}

GlProgram::GlProgram(GlProgram&& other) noexcept : program_(std::exchange(other.program_, 0)) {}

GlProgram& GlProgram::operator=(GlProgram&& other) noexcept {
  if (this != &other) {
    if (program_ != 0) {
      glDeleteProgram(program_);
    }
    program_ = std::exchange(other.program_, 0);
  }
  return *this;
}

Result<GlProgram> GlProgram::build(const ShaderSources& sources, std::string_view subsystem) {
  auto vertex = compile(GL_VERTEX_SHADER, sources.vertex, subsystem);
  if (!vertex) {
    return Failure{vertex.error()};
  }
  auto fragment = compile(GL_FRAGMENT_SHADER, sources.fragment, subsystem);
  if (!fragment) {
    glDeleteShader(*vertex);
    return Failure{fragment.error()};
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, *vertex);
  glAttachShader(program, *fragment);
  glLinkProgram(program);
  // The program keeps what it linked; the shader objects can go now.
  glDetachShader(program, *vertex);
  glDetachShader(program, *fragment);
  glDeleteShader(*vertex);
  glDeleteShader(*fragment);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    const std::string log = infoLog<glGetProgramiv, glGetProgramInfoLog>(program);
    glDeleteProgram(program);
    return Failure{std::string(subsystem) + ": the program did not link\n" + log};
  }
  return GlProgram(program);
}

int GlProgram::uniform(const char* name) const { return program_ == 0 ? -1 : glGetUniformLocation(program_, name); }

}  // namespace lp::shaders

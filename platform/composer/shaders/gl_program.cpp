#include "platform/composer/shaders/gl_program.h"

#include <cstring>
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

GlProgram::GlProgram(GlProgram&& other) noexcept
    : program_(std::exchange(other.program_, 0)),
      sent_(std::move(other.sent_)),
      uniformsSent_(std::exchange(other.uniformsSent_, 0)) {
  other.sent_.clear();
}

GlProgram& GlProgram::operator=(GlProgram&& other) noexcept {
  if (this != &other) {
    if (program_ != 0) {
      glDeleteProgram(program_);
    }
    program_ = std::exchange(other.program_, 0);
    sent_ = std::move(other.sent_);
    other.sent_.clear();
    uniformsSent_ = std::exchange(other.uniformsSent_, 0);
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

bool GlProgram::changes(int location, Shape shape, const void* values, std::size_t words) {
  // Drivers number a program's uniforms from 0 up; a location far beyond
  // that is sent every time rather than given a record of its own.
  constexpr std::size_t kMostRecorded = 4096;
  if (location < 0) {
    return false;
  }
  const auto index = static_cast<std::size_t>(location);
  if (index >= kMostRecorded) {
    ++uniformsSent_;
    return true;
  }
  if (index >= sent_.size()) {
    sent_.resize(index + 1);
  }
  Sent& record = sent_[index];
  const std::size_t bytes = words * sizeof(std::uint32_t);
  if (record.shape == shape && record.bits.size() == words && std::memcmp(record.bits.data(), values, bytes) == 0) {
    return false;
  }
  record.shape = shape;
  record.bits.resize(words);
  std::memcpy(record.bits.data(), values, bytes);
  ++uniformsSent_;
  return true;
}

void GlProgram::setInt(int location, int value) {
  static_assert(sizeof(int) == sizeof(std::uint32_t) && sizeof(float) == sizeof(std::uint32_t));
  if (changes(location, Shape::Int, &value, 1)) {
    glUniform1i(location, value);
  }
}

void GlProgram::setFloat(int location, float value) {
  if (changes(location, Shape::Float, &value, 1)) {
    glUniform1f(location, value);
  }
}

void GlProgram::setVec2(int location, float x, float y) {
  const float v[2] = {x, y};
  if (changes(location, Shape::Vec2, v, 2)) {
    glUniform2fv(location, 1, v);
  }
}

void GlProgram::setVec3(int location, float x, float y, float z) {
  const float v[3] = {x, y, z};
  if (changes(location, Shape::Vec3, v, 3)) {
    glUniform3fv(location, 1, v);
  }
}

void GlProgram::setVec4(int location, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  if (changes(location, Shape::Vec4, v, 4)) {
    glUniform4fv(location, 1, v);
  }
}

void GlProgram::setFloats(int location, int count, const float* values) {
  if (count > 0 && changes(location, Shape::Floats, values, static_cast<std::size_t>(count))) {
    glUniform1fv(location, count, values);
  }
}

void GlProgram::setVec3s(int location, int count, const float* values) {
  if (count > 0 && changes(location, Shape::Vec3s, values, 3 * static_cast<std::size_t>(count))) {
    glUniform3fv(location, count, values);
  }
}

void GlProgram::setMatrix3(int location, const float* values) {
  if (changes(location, Shape::Matrix3, values, 9)) {
    glUniformMatrix3fv(location, 1, GL_FALSE, values);
  }
}

}  // namespace lp::shaders

// A linked GLSL program, owned: the GL program object is deleted with it,
// so destroy it while its context (or one sharing with it) is current.
//
// Uniforms set through it are sent to GL only when they differ from what
// the program was last given at that location, so that a frame in which
// nothing changed costs no uniform calls. Uniform values are the program
// object's own state: they stay when another context sharing it draws with
// it, and a program built anew (a new object) starts with an empty record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/composer/shaders/result.h"
#include "platform/composer/shaders/shader_sources.h"

namespace lp::shaders {

class GlProgram {
 public:
  GlProgram() = default;
  ~GlProgram();
  GlProgram(GlProgram&& other) noexcept;
  GlProgram& operator=(GlProgram&& other) noexcept;
  GlProgram(const GlProgram&) = delete;
  GlProgram& operator=(const GlProgram&) = delete;

  // Compiles and links in the current context. On failure the message's
  // first line names `subsystem` and the stage ("ISF: the fragment stage
  // did not compile"); the driver's log follows on the next lines, once.
  static Result<GlProgram> build(const ShaderSources& sources, std::string_view subsystem);

  unsigned int id() const { return program_; }
  // The uniform's location, or -1 when the program does not use it.
  int uniform(const char* name) const;

  // Each sets the uniform at `location` of this program, which must be the
  // one in use, unless it already holds that value (compared bit for bit).
  // A location of -1 is ignored, as GL ignores it. The arrays take `count`
  // elements of one, three or four floats.
  void setInt(int location, int value);
  void setFloat(int location, float value);
  void setVec2(int location, float x, float y);
  void setVec3(int location, float x, float y, float z);
  void setVec4(int location, float x, float y, float z, float w);
  void setFloats(int location, int count, const float* values);
  void setVec3s(int location, int count, const float* values);
  void setMatrix3(int location, const float* values);

  // Uniform calls sent to GL so far through the setters above: for tests
  // and benchmarks.
  std::uint64_t uniformsSent() const { return uniformsSent_; }

 private:
  // What a location was last given: its GL call and its values' bits.
  enum class Shape : std::uint8_t { None, Int, Float, Vec2, Vec3, Vec4, Floats, Vec3s, Matrix3 };
  struct Sent {
    Shape shape = Shape::None;
    std::vector<std::uint32_t> bits;
  };

  explicit GlProgram(unsigned int program) : program_(program) {}
  // True, after recording them, when the values differ from the location's
  // record (or it has none); false for a location of -1.
  bool changes(int location, Shape shape, const void* values, std::size_t words);

  unsigned int program_ = 0;
  std::vector<Sent> sent_;  // by location
  std::uint64_t uniformsSent_ = 0;
};

}  // namespace lp::shaders

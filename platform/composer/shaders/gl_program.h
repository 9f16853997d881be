// A linked GLSL program, owned: the GL program object is deleted with it,
// so destroy it while its context (or one sharing with it) is current.
#pragma once

#include <string_view>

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

 private:
  explicit GlProgram(unsigned int program) : program_(program) {}
  unsigned int program_ = 0;
};

}  // namespace lp::shaders

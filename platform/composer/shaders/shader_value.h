// The values a shader input takes: a small variant of bool, int, float,
// vec2, vec4 and an image reference. The composer's patches turn their port
// values into these and back; nothing here knows about ports.
#pragma once

#include <cstdint>
#include <variant>

namespace lp::shaders {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Vec2&) const = default;
};

struct Vec4 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;
  bool operator==(const Vec4&) const = default;
};

// A texture the caller owns and keeps alive while the shader renders with
// it: a GL_TEXTURE_2D name of the current context (or a shared one), its
// size in pixels, and whether its rows run top to bottom (image files do;
// GL's own rendering runs bottom to top). Texture 0 means "no image".
//
// `generation` tells which writing of the texture's pixels the reference
// was made after: its owner takes a new one from nextTextureGeneration()
// each time it writes them, so that a reader which derived something from
// the pixels (an upright copy) may keep it while the texture and the
// generation stay the same. 0, for an owner that does not count, means
// that the pixels may have changed at any time.
struct ImageRef {
  unsigned int texture = 0;
  int width = 0;
  int height = 0;
  bool flipped = false;
  std::uint64_t generation = 0;
  bool operator==(const ImageRef&) const = default;
};

// A number no earlier call in the process has answered, never 0: the
// generation of a texture's pixels just written. Numbers are not reused,
// so a texture name that GL hands out again never meets a generation its
// earlier texture had. Any thread.
std::uint64_t nextTextureGeneration();

class ShaderValue {
 public:
  enum class Kind { None, Bool, Int, Float, Vec2, Vec4, Image };

  ShaderValue() = default;
  ShaderValue(bool value) : data_(value) {}
  ShaderValue(int value) : data_(value) {}
  ShaderValue(float value) : data_(value) {}
  ShaderValue(double value) : data_(static_cast<float>(value)) {}
  ShaderValue(Vec2 value) : data_(value) {}
  ShaderValue(Vec4 value) : data_(value) {}
  ShaderValue(ImageRef value) : data_(value) {}
  ShaderValue(const char*) = delete;  // would silently become a bool

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool isNone() const { return kind() == Kind::None; }
  // Bool, Int or Float: the kinds that convert into one another.
  bool isScalar() const { return kind() == Kind::Bool || kind() == Kind::Int || kind() == Kind::Float; }

  // Lenient readings: scalars convert among themselves (a float rounds to
  // the nearest int, anything non-zero is true); a kind that does not
  // convert gives the zero value of the asked type.
  bool toBool() const;
  int toInt() const;
  float toFloat() const;
  Vec2 toVec2() const;
  Vec4 toVec4() const;
  ImageRef toImage() const;

  bool operator==(const ShaderValue&) const = default;

 private:
  std::variant<std::monostate, bool, int, float, Vec2, Vec4, ImageRef> data_;
};

}  // namespace lp::shaders

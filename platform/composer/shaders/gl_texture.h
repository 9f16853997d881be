// An RGBA8 (or RGBA32F) GL_TEXTURE_2D filled from memory, owned: the texture object is
// deleted with it, so destroy it while its context (or one sharing with
// it) is current.
#pragma once

#include <cstdint>

namespace lp::shaders {

class GlTexture {
 public:
  GlTexture() = default;
  ~GlTexture();
  GlTexture(GlTexture&& other) noexcept;
  GlTexture& operator=(GlTexture&& other) noexcept;
  GlTexture(const GlTexture&) = delete;
  GlTexture& operator=(const GlTexture&) = delete;

  // Stores `width` x `height` pixels of four bytes (R, G, B, A), rows
  // packed one after another in the order GL takes them, making the
  // texture object on the first call; pixels of the size already stored
  // replace the old ones in place. The texture samples with linear
  // filtering, clamped at its edges. The caller's texture binding and
  // unpack alignment and row length are as they were.
  void upload(int width, int height, const void* pixels);
  // The same with four floats a pixel, stored as RGBA32F.
  void uploadFloat(int width, int height, const float* pixels);

  // The texture object; 0 before the first upload.
  unsigned int id() const { return texture_; }
  // The generation of the pixels of the last upload (see ImageRef); 0
  // before the first.
  std::uint64_t generation() const { return generation_; }

 private:
  void store(int width, int height, bool isFloat, const void* pixels);
  unsigned int texture_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool float_ = false;
  std::uint64_t generation_ = 0;
};

// A GL_TEXTURE_CUBE_MAP of six square RGBA8 faces, owned like GlTexture.
class GlCubeTexture {
 public:
  GlCubeTexture() = default;
  ~GlCubeTexture();
  GlCubeTexture(GlCubeTexture&& other) noexcept;
  GlCubeTexture& operator=(GlCubeTexture&& other) noexcept;
  GlCubeTexture(const GlCubeTexture&) = delete;
  GlCubeTexture& operator=(const GlCubeTexture&) = delete;

  // Stores the faces (+X, -X, +Y, -Y, +Z, -Z), each `size` x `size`
  // pixels of four bytes with rows `stride` bytes apart, first row first
  // as cube map files store them. Linear filtering, clamped; the caller's
  // cube map binding and unpack state are as they were.
  void upload(int size, const void* const faces[6], int strideBytes);
  unsigned int id() const { return texture_; }
  std::uint64_t generation() const { return generation_; }

 private:
  unsigned int texture_ = 0;
  std::uint64_t generation_ = 0;
};

// Gives the texture bound to GL_TEXTURE_2D the sampling every texture of
// the shader core has: linear filtering, clamped at the edges.
void setTextureSampling();

}  // namespace lp::shaders

// A texture with a framebuffer around it: where a pass renders and what
// later passes sample. Owned; delete it while its context is current.
#pragma once

#include <cstdint>

namespace lp::shaders {

class RenderTarget {
 public:
  RenderTarget() = default;
  ~RenderTarget();
  RenderTarget(RenderTarget&& other) noexcept;
  RenderTarget& operator=(RenderTarget&& other) noexcept;
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  // Makes the target `width` x `height`, RGBA8 or (when `isFloat`)
  // RGBA32F. Returns true when storage was (re)made, in which case the
  // contents are transparent black; false when it already matched and
  // keeps its contents. Returns false and stays empty when the driver
  // refuses; check valid().
  bool ensure(int width, int height, bool isFloat);
  void release();
  // Whoever draws into the target says so after each drawing, which gives
  // its pixels a new generation (see ImageRef); (re)made storage has one.
  void markWritten();
  std::uint64_t generation() const { return generation_; }

  bool valid() const { return framebuffer_ != 0; }
  unsigned int texture() const { return texture_; }
  unsigned int framebuffer() const { return framebuffer_; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool isFloat() const { return float_; }

 private:
  unsigned int texture_ = 0;
  unsigned int framebuffer_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool float_ = false;
  std::uint64_t generation_ = 0;
};

// A cube map of six square faces, each with a framebuffer around it: where
// a cube pass renders, face by face. Owned like RenderTarget.
class CubeRenderTarget {
 public:
  CubeRenderTarget() = default;
  ~CubeRenderTarget();
  CubeRenderTarget(CubeRenderTarget&& other) noexcept;
  CubeRenderTarget& operator=(CubeRenderTarget&& other) noexcept;
  CubeRenderTarget(const CubeRenderTarget&) = delete;
  CubeRenderTarget& operator=(const CubeRenderTarget&) = delete;

  // Makes every face `size` x `size` RGBA32F, transparent black; keeps
  // the contents when the size already matches. valid() tells whether
  // the driver agreed.
  void ensure(int size);
  void release();

  bool valid() const { return texture_ != 0; }
  unsigned int texture() const { return texture_; }
  // Face 0 to 5: +X, -X, +Y, -Y, +Z, -Z.
  unsigned int framebuffer(int face) const { return framebuffers_[face]; }
  int size() const { return size_; }

 private:
  unsigned int texture_ = 0;
  unsigned int framebuffers_[6] = {0, 0, 0, 0, 0, 0};
  int size_ = 0;
};

}  // namespace lp::shaders

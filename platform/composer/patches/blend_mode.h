// How a drawing patch combines its pixels with what is already drawn: the
// "blending" setting of the shader patches.
#pragma once

#include <string>

class NSDictionary;

namespace lp::composer {

enum class BlendMode { Replace, Over, Add };

// "replace" (the default), "over" (alpha blending) or "add"; raises for
// another name.
BlendMode blendModeSetting(const NSDictionary* entry);

// FrameState::opaque after a draw over the whole drawable with `mode`, the
// drawable opaque before it or not, and the draw giving alpha 1 at every
// pixel or not: replacing takes the draw's alpha; blending over or adding
// keeps alpha 1 where it was, and makes it where the draw's alpha is 1.
bool opaqueAfterDraw(BlendMode mode, bool opaqueBefore, bool drawsOpaque);

// Sets the blend state for a draw and puts the caller's back afterwards.
class ScopedBlend {
 public:
  explicit ScopedBlend(BlendMode mode);
  ~ScopedBlend();
  ScopedBlend(const ScopedBlend&) = delete;
  ScopedBlend& operator=(const ScopedBlend&) = delete;

 private:
  bool enabled_ = false;
  int src_ = 0, dst_ = 0, srcAlpha_ = 0, dstAlpha_ = 0;
};

}  // namespace lp::composer

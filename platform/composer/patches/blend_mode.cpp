#include "platform/composer/patches/blend_mode.h"

#include "platform/composer/composition_builder.h"
#include "platform/composer/shaders/gl_api.h"

namespace lp::composer {

BlendMode blendModeSetting(const NSDictionary* entry) {
  NSString* name = CompositionBuilder::stringSetting(entry, "blending");
  if (!name || name->isEqualToString("replace")) return BlendMode::Replace;
  if (name->isEqualToString("over")) return BlendMode::Over;
  if (name->isEqualToString("add")) return BlendMode::Add;
  raiseCompositionException("\"blending\" should be \"replace\", \"over\" or \"add\", not \"" + name->str() + "\"");
}

bool opaqueAfterDraw(BlendMode mode, bool opaqueBefore, bool drawsOpaque) {
  // Over: a + d (1 - a), which is 1 where a or d is; add: a a + d, held
  // at 1 in the drawable.
  return mode == BlendMode::Replace ? drawsOpaque : opaqueBefore || drawsOpaque;
}

ScopedBlend::ScopedBlend(BlendMode mode) {
  enabled_ = glIsEnabled(GL_BLEND);
  glGetIntegerv(GL_BLEND_SRC_RGB, &src_);
  glGetIntegerv(GL_BLEND_DST_RGB, &dst_);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &srcAlpha_);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &dstAlpha_);
  switch (mode) {
    case BlendMode::Replace:
      glDisable(GL_BLEND);
      break;
    case BlendMode::Over:
      glEnable(GL_BLEND);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case BlendMode::Add:
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      break;
  }
}

ScopedBlend::~ScopedBlend() {
  glBlendFuncSeparate(static_cast<GLenum>(src_), static_cast<GLenum>(dst_), static_cast<GLenum>(srcAlpha_),
                      static_cast<GLenum>(dstAlpha_));
  if (enabled_) {
    glEnable(GL_BLEND);
  } else {
    glDisable(GL_BLEND);
  }
}

}  // namespace lp::composer

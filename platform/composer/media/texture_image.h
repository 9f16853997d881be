// TextureImage: an image port's value held in a GL texture of the
// renderer's context, as the source patches give their pictures, so that a
// picture is uploaded once, by its source, however many shaders take it.
//
// The texture belongs to the patch that made the value, and shows that
// patch's newest picture: read it while rendering, on the rendering
// thread. The patch sets a new value on its output with each new picture,
// its reference carrying that picture's generation (see ImageRef), which
// tells the inputs connected to it, and what they derived from the
// pixels, that the picture changed.
#pragma once

#include "platform/composer/shaders/shader_value.h"
#include "platform/runtime/ns_object.h"

namespace lp::composer {

class TextureImage : public NSObject {
  LP_OBJC_CLASS(TextureImage)
 public:
  TextureImage() = default;
  explicit TextureImage(lp::shaders::ImageRef ref) : ref_(ref) {}
  const lp::shaders::ImageRef& ref() const { return ref_; }

 private:
  lp::shaders::ImageRef ref_;
};

}  // namespace lp::composer

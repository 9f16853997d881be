// The cube map a shader samples for a cube input's image: a horizontal
// strip of six square faces (+X, -X, +Y, -Y, +Z, -Z; six times as wide as
// high), or one square picture on every face. Anything else gives no cube
// (the input reads transparent black). Uploaded again only when the port's
// image changes; used where the renderer's context is current.
#pragma once

#include "platform/composer/shaders/gl_texture.h"
#include "platform/composer/shaders/shader_value.h"
#include "platform/runtime/ns_object.h"

namespace lp::composer {

class CubeImageTexture {
 public:
  lp::shaders::ImageRef update(NSObject* image);

 private:
  Ref<NSObject> image_;
  lp::shaders::GlCubeTexture texture_;
  lp::shaders::ImageRef ref_;
};

}  // namespace lp::composer

#include "platform/composer/media/texture_image.h"

#include "platform/runtime/runtime.h"

namespace lp::composer {
LP_DEFINE_CLASS(TextureImage, NSObject, [](Class) {})
}  // namespace lp::composer

#include "platform/composer/patches/builtin_patches.h"

namespace lp::composer {

void registerBuiltInPatches(const PatchClassSink& add) {
  registerMacroPatches(add);
}

}  // namespace lp::composer

#include "platform/composer/patches/builtin_patches.h"

namespace lp::composer {

void registerBuiltInPatches(const PatchClassSink& add) {
  registerMacroPatches(add);
  registerClearPatch(add);
  registerIsfPatch(add);
  registerShadertoyPatch(add);
  registerLuaPatch(add);
  registerImageFilePatch(add);
  registerVideoPatches(add);
}

}  // namespace lp::composer

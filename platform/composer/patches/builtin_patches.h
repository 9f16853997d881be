// The patch classes the framework brings: each patch file offers one
// registration function, and registerBuiltInPatches calls them all.
#pragma once

#include <functional>
#include <string>

#include "platform/composer/patch_registry.h"

namespace lp::composer {

using PatchClassSink = std::function<void(const std::string& name, PatchFactory factory)>;

void registerBuiltInPatches(const PatchClassSink& add);

void registerMacroPatches(const PatchClassSink& add);  // "Macro", "Iterator", "IteratorVariables"
void registerClearPatch(const PatchClassSink& add);
void registerIsfPatch(const PatchClassSink& add);
void registerShadertoyPatch(const PatchClassSink& add);
void registerLuaPatch(const PatchClassSink& add);
void registerImageFilePatch(const PatchClassSink& add);
void registerVideoPatches(const PatchClassSink& add);  // "VideoFile", "Camera"

}  // namespace lp::composer

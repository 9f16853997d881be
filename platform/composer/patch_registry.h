// The patch classes that composition files can name, by class name: the
// built-in ones ("Clear", "ISF", "Shadertoy", "Lua", "Iterator",
// "IteratorVariables", "Macro", the sources "ImageFile", "VideoFile" and
// "Camera") and whatever plug-ins add.
//
// Registration happens on the main thread (start-up, plug-in loading);
// lookups may come from any thread. Both take the registry's lock.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/composer/qc_patch.h"

namespace lp::composer {

class CompositionBuilder;

// Makes a patch from its entry in a composition file (the dictionary with
// "class", "identifier" and the class's settings). Raises
// QCCompositionException for settings that make no sense.
using PatchFactory = std::function<Ref<QCPatch>(const NSDictionary* entry, CompositionBuilder& builder)>;

// Adds a class; false, changing nothing, when the name is taken.
bool registerPatchClass(const std::string& name, PatchFactory factory);
// The factory for a class name, or an empty function.
PatchFactory patchFactory(std::string_view name);
// Every registered class name, built-in ones first.
std::vector<std::string> patchClassNames();

}  // namespace lp::composer

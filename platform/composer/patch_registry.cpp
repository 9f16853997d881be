#include "platform/composer/patch_registry.h"

#include <mutex>
#include <utility>

#include "platform/composer/patches/builtin_patches.h"

namespace lp::composer {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::pair<std::string, PatchFactory>> classes;
};

Registry& registry() {
  static Registry* r = [] {
    auto* made = new Registry;
    // Built-in classes come first, so that no plug-in can take their names.
    registerBuiltInPatches([made](const std::string& name, PatchFactory factory) {
      made->classes.emplace_back(name, std::move(factory));
    });
    return made;
  }();
  return *r;
}

}  // namespace

bool registerPatchClass(const std::string& name, PatchFactory factory) {
  if (name.empty() || !factory) return false;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (const auto& entry : r.classes) {
    if (entry.first == name) return false;
  }
  r.classes.emplace_back(name, std::move(factory));
  return true;
}

PatchFactory patchFactory(std::string_view name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (const auto& entry : r.classes) {
    if (entry.first == name) return entry.second;
  }
  return {};
}

std::vector<std::string> patchClassNames() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> names;
  for (const auto& entry : r.classes) names.push_back(entry.first);
  return names;
}

}  // namespace lp::composer

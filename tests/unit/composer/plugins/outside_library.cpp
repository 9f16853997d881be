// A library outside every plug-in bundle, that hostile bundles point at.
// Were it ever loaded, its constructor would leave the file named by
// LP_OUTSIDE_MARKER.
#include <cstdio>
#include <cstdlib>

#include "platform/composer/plugin_interface.h"

namespace {

[[gnu::constructor]] void ranOutside() {
  if (const char* marker = std::getenv("LP_OUTSIDE_MARKER")) {
    if (std::FILE* f = std::fopen(marker, "w")) std::fclose(f);
  }
}

bool registerPatches(lp::PluginRegistrar&) { return true; }

}  // namespace

LUMENPLAY_PLUGIN(registerPatches)

// A test plug-in whose registration throws.
#include <stdexcept>

#include "platform/composer/plugin_interface.h"

namespace {
bool registerPatches(lp::PluginRegistrar&) { throw std::logic_error("cannot register today"); }
}  // namespace

LUMENPLAY_PLUGIN(registerPatches)

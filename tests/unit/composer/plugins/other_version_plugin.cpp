// A test plug-in built for a later plug-in interface: it answers its own
// version and, as LUMENPLAY_PLUGIN does, registers nothing for another.
#include "platform/composer/plugin_interface.h"

extern "C" __attribute__((visibility("default"))) int lumenplay_register_plugin(unsigned, lp::PluginRegistrar*) {
  return static_cast<int>(lp::kPluginInterfaceVersion + 1);
}

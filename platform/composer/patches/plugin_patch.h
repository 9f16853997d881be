// The patch classes that plug-ins register: each becomes a patch class of
// the registry whose patches wrap the plug-in's PluginPatch.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/composer/patch_registry.h"
#include "platform/composer/plugin_interface.h"

namespace lp::composer {

// A plug-in's class as the player keeps it: a copy of what the plug-in
// declared, so that nothing points into the plug-in's data.
struct PluginClassRecord {
  struct Port {
    std::string key;
    PluginPortType type;
    std::string name;
    double defaultValue;
    double minimum;
    double maximum;
  };
  std::string name;
  std::vector<Port> inputs;
  std::vector<Port> outputs;
  PluginPatch* (*create)(const PluginSettings&, std::string*);
  std::string plugin = {};  // the bundle's file name, for messages
};

// Checks a declared class; empty when it is well formed, else the reason.
std::string validatePluginClass(const PluginPatchClass& patchClass);
PluginClassRecord recordPluginClass(const PluginPatchClass& patchClass);
// What the exception being handled is, for a message: "std::runtime_error
// \"what\"" and the like. Call only inside a catch block.
std::string describeException();
// The factory for the registry.
PatchFactory pluginPatchFactory(std::shared_ptr<const PluginClassRecord> record);

}  // namespace lp::composer

// A test plug-in whose code throws C++ exceptions: "TestThrower" throws
// from execute() while its input "in" is negative and from its create
// function when its entry's "throwOnCreate" setting is given.
#include <stdexcept>

#include "platform/composer/plugin_interface.h"

namespace {

class Thrower final : public lp::PluginPatch {
 public:
  bool execute(lp::PluginFrame& frame, std::string*) override {
    if (frame.number(0) < 0) throw std::runtime_error("negative input");
    frame.setNumber(0, frame.number(0) + 1);
    return true;
  }
};

const lp::PluginPortInfo kInputs[] = {{"in", lp::PluginPortType::Number, nullptr, 0.0, 0.0, 0.0}};
const lp::PluginPortInfo kOutputs[] = {{"out", lp::PluginPortType::Number, nullptr, 0.0, 0.0, 0.0}};

lp::PluginPatch* create(const lp::PluginSettings& settings, std::string*) {
  if (settings.has("throwOnCreate")) throw 42;  // not even a std::exception
  return new Thrower;
}

const lp::PluginPatchClass kThrower = {"TestThrower", kInputs, 1, kOutputs, 1, &create};

bool registerPatches(lp::PluginRegistrar& registrar) { return registrar.addPatchClass(kThrower); }

}  // namespace

LUMENPLAY_PLUGIN(registerPatches)

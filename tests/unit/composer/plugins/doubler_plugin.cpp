// A test plug-in: the patch class "TestDoubler", whose output "out" is its
// input "in" times the entry's "factor" setting (2 unless given).
#include "platform/composer/plugin_interface.h"

namespace {

class Doubler final : public lp::PluginPatch {
 public:
  explicit Doubler(double factor) : factor_(factor) {}
  bool execute(lp::PluginFrame& frame, std::string* error) override {
    const double in = frame.number(0);
    if (in < 0) {
      *error = "the doubler takes no negative numbers";
      return false;
    }
    frame.setNumber(0, in * factor_);
    frame.setString(1, frame.string(1).empty() ? "empty" : "named");
    return true;
  }

 private:
  double factor_;
};

const lp::PluginPortInfo kInputs[] = {
    {"in", lp::PluginPortType::Number, "Input", 1.0, 0.0, 100.0},
    {"label", lp::PluginPortType::String, nullptr, 0.0, 0.0, 0.0},
};
const lp::PluginPortInfo kOutputs[] = {
    {"out", lp::PluginPortType::Number, "Output", 0.0, 0.0, 0.0},
    {"kind", lp::PluginPortType::String, nullptr, 0.0, 0.0, 0.0},
};

lp::PluginPatch* create(const lp::PluginSettings& settings, std::string* error) {
  const double factor = settings.number("factor", 2.0);
  if (factor == 0) {
    *error = "a factor of 0 doubles nothing";
    return nullptr;
  }
  return new Doubler(factor);
}

const lp::PluginPatchClass kDoubler = {"TestDoubler", kInputs, 2, kOutputs, 2, &create};

bool registerPatches(lp::PluginRegistrar& registrar) { return registrar.addPatchClass(kDoubler); }

}  // namespace

LUMENPLAY_PLUGIN(registerPatches)

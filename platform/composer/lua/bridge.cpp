#include "platform/composer/lua/bridge.h"

namespace lp::lua {

Ref<NSObject> Bridge::makeColor(double, double, double, double) { return nullptr; }

bool Bridge::colorComponents(const NSObject*, double[4]) { return false; }

bool Bridge::eventFields(const NSObject*, EventFields*) { return false; }

Bridge& defaultBridge() {
  static Bridge bridge;
  return bridge;
}

}  // namespace lp::lua

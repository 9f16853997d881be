#include "controller/implementation_cache.h"

namespace lp::controller {

ImplementationCache& implementationCache() {
  static ImplementationCache cache;
  return cache;
}

WindowLevelTable& windowLevelTable() {
  static WindowLevelTable table;
  return table;
}

float& titleBarHeight() {
  static float height = 0.0f;
  return height;
}

}  // namespace lp::controller

#include "platform/composer/frame_state.h"

#include "platform/foundation/ns_value.h"
#include "platform/foundation/value_conversions.h"

namespace lp::composer {

std::optional<NSPoint> mouseLocation(const FrameState& frame) {
  if (!frame.arguments) return std::nullopt;
  const auto* location = lp::as<NSValue>(frame.arguments->objectForKey("QCRuntimeMouseLocationKey"));
  if (!location) return std::nullopt;
  return location->pointValue();
}

NSObject* inputEvent(const FrameState& frame) {
  return frame.arguments ? frame.arguments->objectForKey("QCRuntimeEventKey") : nullptr;
}

}  // namespace lp::composer

#include "platform/composer/frame_state.h"

#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_value.h"
#include "platform/foundation/value_conversions.h"

namespace lp::composer {

std::optional<NSPoint> mouseLocation(const FrameState& frame) {
  if (!frame.arguments) return std::nullopt;
  const auto* location = lp::as<NSValue>(frame.arguments->objectForKey("QCRuntimeMouseLocationKey"));
  if (!location) return std::nullopt;
  return location->pointValue();
}

std::optional<SharedBeat> sharedBeat(const FrameState& frame) {
  if (!frame.arguments) return std::nullopt;
  const auto* beat = lp::as<NSNumber>(frame.arguments->objectForKey("beat"));
  const auto* phase = lp::as<NSNumber>(frame.arguments->objectForKey("phase"));
  const auto* tempo = lp::as<NSNumber>(frame.arguments->objectForKey("tempo"));
  if (!beat || !phase || !tempo) return std::nullopt;
  return SharedBeat{beat->doubleValue(), phase->doubleValue(), tempo->doubleValue()};
}

NSObject* inputEvent(const FrameState& frame) {
  return frame.arguments ? frame.arguments->objectForKey("QCRuntimeEventKey") : nullptr;
}

}  // namespace lp::composer

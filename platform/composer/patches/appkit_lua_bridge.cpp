#include "platform/composer/patches/appkit_lua_bridge.h"

#include "platform/appkit/views/ns_event.h"
#include "platform/composer/appkit_values.h"
#include "platform/foundation/value_conversions.h"

namespace lp::composer {

namespace {

bool isKeyEvent(NSEventType type) {
  return type == NSEventTypeKeyDown || type == NSEventTypeKeyUp || type == NSEventTypeFlagsChanged;
}

bool isMouseEvent(NSEventType type) {
  switch (type) {
    case NSEventTypeLeftMouseDown:
    case NSEventTypeLeftMouseUp:
    case NSEventTypeRightMouseDown:
    case NSEventTypeRightMouseUp:
    case NSEventTypeOtherMouseDown:
    case NSEventTypeOtherMouseUp:
    case NSEventTypeLeftMouseDragged:
    case NSEventTypeRightMouseDragged:
    case NSEventTypeOtherMouseDragged:
      return true;
    default:
      return false;
  }
}

class AppkitBridge final : public lp::lua::Bridge {
 public:
  Ref<NSObject> makeColor(double r, double g, double b, double a) override {
    return lp::composer::makeColor(Rgba{r, g, b, a});
  }
  bool colorComponents(const NSObject* object, double rgba[4]) override {
    const std::optional<Rgba> color = lp::composer::colorComponents(object);
    if (!color) return false;
    rgba[0] = color->red;
    rgba[1] = color->green;
    rgba[2] = color->blue;
    rgba[3] = color->alpha;
    return true;
  }
  bool eventFields(const NSObject* object, lp::lua::EventFields* out) override {
    const auto* event = lp::as<NSEvent>(object);
    if (!event) return false;
    out->type = static_cast<std::int64_t>(event->type());
    if (isKeyEvent(event->type())) {
      if (event->type() != NSEventTypeFlagsChanged) {
        out->characters = event->characters() ? event->characters()->str() : std::string();
        out->charactersIgnoringModifiers =
            event->charactersIgnoringModifiers() ? event->charactersIgnoringModifiers()->str() : std::string();
      }
      out->keyCode = event->keyCode();
    }
    if (isMouseEvent(event->type())) out->clickCount = event->clickCount();
    out->modifierFlags = event->modifierFlags();
    out->location = event->locationInWindow();
    out->deltaX = event->deltaX();
    out->deltaY = event->deltaY();
    return true;
  }
};

}  // namespace

lp::lua::Bridge& appkitLuaBridge() {
  static AppkitBridge* bridge = new AppkitBridge;
  return *bridge;
}

}  // namespace lp::composer

// The script core's window onto colours and events. The Lua core lives
// below the application kit and knows neither NSColor nor NSEvent; the
// script patch hands it a Bridge that turns one into the other. The default
// bridge knows no colours and no events: a script then sees no event, and a
// colour it makes with color() cannot leave the script.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/ns_geometry.h"
#include "platform/runtime/ns_object.h"

namespace lp::lua {

// What a script sees of one input event, as context.event. Fields that an
// event of its type does not carry (characters of a mouse click) stay empty
// and read as nil in the script.
struct EventFields {
  std::int64_t type = 0;  // the platform's event type number
  std::optional<std::string> characters;
  std::optional<std::string> charactersIgnoringModifiers;
  std::optional<std::int64_t> keyCode;
  std::uint64_t modifierFlags = 0;
  NSPoint location{};  // in the window's coordinates
  std::optional<std::int64_t> clickCount;
  double deltaX = 0;
  double deltaY = 0;
};

// Every member is called on the thread that calls the script, while the
// script runs; none may call back into the script.
struct Bridge {
  virtual ~Bridge() = default;
  // A new colour object with these components, or nil when this bridge
  // cannot make colours. The caller takes the reference.
  virtual Ref<NSObject> makeColor(double r, double g, double b, double a);
  // True when object is a colour; rgba then holds its components.
  virtual bool colorComponents(const NSObject* object, double rgba[4]);
  // True when event is an event this bridge can read; *out then holds it.
  virtual bool eventFields(const NSObject* event, EventFields* out);
};

// The bridge that knows no colours and no events; lives for the process.
Bridge& defaultBridge();

}  // namespace lp::lua

#include "platform/appkit/views/ns_event.h"

#include <cstdio>

#include "platform/appkit/windows/ns_window.h"
#include "platform/appkit/windows/window_system.h"
#include "platform/runtime/runtime.h"

namespace {
NSPoint pointerLocation(id, SEL) { return lp::windowSystem().pointerLocation(); }
}  // namespace

LP_DEFINE_CLASS(NSEvent, NSObject, [](Class cls) {
  lp::rt::addClassMethod(cls, "mouseLocation", lp::rt::impOf<&pointerLocation>(), "{CGPoint=dd}@:");
})

NSEvent::NSEvent() = default;
NSEvent::~NSEvent() = default;

Ref<NSEvent> NSEvent::create(const lp::InputEvent& input, NSWindow* window) {
  auto e = makeRef<NSEvent>();
  e->input_ = input;
  e->characters_ = NSString::fromBytes(input.characters);
  e->charactersIgnoringModifiers_ = NSString::fromBytes(input.charactersIgnoringModifiers);
  e->window_ = window;
  e->windowNumber_ = window ? window->windowNumber() : 0;
  e->locationInWindow_ = window ? window->convertPointFromScreen(input.location) : input.location;
  return e;
}

NSPoint NSEvent::mouseLocation() { return lp::rt::msgSend<NSPoint>(classObject(), LP_SEL("mouseLocation")); }

std::string NSEvent::descriptionString() const {
  char buf[160];
  std::snprintf(buf, sizeof buf, "<NSEvent type=%lu loc=(%g, %g) flags=0x%lx window=%ld>",
                static_cast<unsigned long>(input_.type), locationInWindow_.x, locationInWindow_.y,
                static_cast<unsigned long>(input_.modifierFlags), static_cast<long>(windowNumber_));
  std::string out = buf;
  if (!characters_->str().empty()) out.insert(out.size() - 1, " chars=\"" + characters_->str() + "\"");
  return out;
}

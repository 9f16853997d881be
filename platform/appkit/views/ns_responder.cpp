#include "platform/appkit/views/ns_responder.h"

#include <array>

#include "platform/appkit/views/ns_event.h"
#include "platform/runtime/runtime.h"

namespace {

constexpr std::array<const char*, 27> kEventMessages = {
    "keyDown:",
    "keyUp:",
    "flagsChanged:",
    "mouseDown:",
    "mouseUp:",
    "rightMouseDown:",
    "rightMouseUp:",
    "otherMouseDown:",
    "otherMouseUp:",
    "mouseMoved:",
    "mouseDragged:",
    "rightMouseDragged:",
    "otherMouseDragged:",
    "mouseEntered:",
    "mouseExited:",
    "scrollWheel:",
    "tabletPoint:",
    "tabletProximity:",
    "beginGestureWithEvent:",
    "endGestureWithEvent:",
    "magnifyWithEvent:",
    "rotateWithEvent:",
    "swipeWithEvent:",
    "touchesBeganWithEvent:",
    "touchesMovedWithEvent:",
    "touchesCancelledWithEvent:",
    "touchesEndedWithEvent:",
};

// The default of every event message: hand the event to the next responder
// under the same selector, so the chain ends quietly where nobody wants it.
void passToNextResponder(id self, SEL message, NSEvent* event) {
  NSResponder* next = static_cast<NSResponder*>(self)->nextResponder();
  if (next) lp::rt::msgSend<void>(next, message, event);
}

BOOL answerNo(id, SEL) { return NO; }
BOOL answerYes(id, SEL) { return YES; }
BOOL answerNoToEvent(id, SEL, NSEvent*) { return NO; }

}  // namespace

LP_DEFINE_CLASS(NSResponder, NSObject, [](Class cls) {
  for (const char* name : kEventMessages) {
    lp::rt::addInstanceMethod(cls, name, lp::rt::impOf<&passToNextResponder>(), "v@:@");
  }
  lp::rt::addInstanceMethod(cls, "acceptsFirstResponder", lp::rt::impOf<&answerNo>(), "B@:");
  lp::rt::addInstanceMethod(cls, "becomeFirstResponder", lp::rt::impOf<&answerYes>(), "B@:");
  lp::rt::addInstanceMethod(cls, "resignFirstResponder", lp::rt::impOf<&answerYes>(), "B@:");
  lp::rt::addInstanceMethod(cls, "acceptsFirstMouse:", lp::rt::impOf<&answerNoToEvent>(), "B@:@");
})

BOOL NSResponder::acceptsFirstResponder() { return lp::rt::msgSend<BOOL>(this, LP_SEL("acceptsFirstResponder")); }
BOOL NSResponder::becomeFirstResponder() { return lp::rt::msgSend<BOOL>(this, LP_SEL("becomeFirstResponder")); }
BOOL NSResponder::resignFirstResponder() { return lp::rt::msgSend<BOOL>(this, LP_SEL("resignFirstResponder")); }
BOOL NSResponder::acceptsFirstMouse(NSEvent* event) {
  return lp::rt::msgSend<BOOL>(this, LP_SEL("acceptsFirstMouse:"), event);
}

void NSResponder::sendEventMessage(SEL message, NSEvent* event) { lp::rt::msgSend<void>(this, message, event); }

BOOL NSResponder::tryToPerform(SEL action, NSObject* argument) {
  for (NSResponder* r = this; r; r = r->nextResponder()) {
    if (r->respondsToSelector(action)) {
      lp::rt::msgSendWithObject(r, action, argument);
      return YES;
    }
  }
  return NO;
}

std::span<const SEL> NSResponder::eventMessageSelectors() {
  static const std::array<SEL, kEventMessages.size()> selectors = [] {
    std::array<SEL, kEventMessages.size()> out{};
    for (std::size_t i = 0; i < kEventMessages.size(); ++i) out[i] = sel_registerName(kEventMessages[i]);
    return out;
  }();
  return selectors;
}

// NSResponder: an object that takes part in event handling. Responders form
// a chain through nextResponder (a view, its superview, ..., its window);
// an event message that a responder does not handle goes to the next one.
//
// What the caller may rely on:
//  - Every event message (keyDown:, mouseDown:, ..., touchesEndedWithEvent:,
//    27 in all, see eventMessageSelectors()) is registered on NSResponder
//    with an implementation that passes the event to nextResponder, so a
//    subclass that adds its own method for one (class_addMethod, or its own
//    class setup) shadows it, and one that does not passes it on.
//  - acceptsFirstResponder (NO), becomeFirstResponder (YES),
//    resignFirstResponder (YES) and acceptsFirstMouse: (NO) are registered
//    too; the C++ methods below dispatch through the runtime, so a
//    subclass's answer counts wherever appkit asks.
//  - nextResponder is not retained. Views and windows keep it up to date.
//  - Main thread only.
#pragma once

#include <span>

#include "platform/runtime/ns_object.h"

class NSEvent;

class NSResponder : public NSObject {
  LP_OBJC_CLASS(NSResponder)
 public:
  NSResponder() = default;

  NSResponder* nextResponder() const { return nextResponder_; }
  void setNextResponder(NSResponder* responder) { nextResponder_ = responder; }

  // Through the runtime (registered selectors).
  BOOL acceptsFirstResponder();
  BOOL becomeFirstResponder();
  BOOL resignFirstResponder();
  BOOL acceptsFirstMouse(NSEvent* event);

  // Sends an event message (one of eventMessageSelectors()) to this
  // responder by selector; what happens next is the responder's business.
  void sendEventMessage(SEL message, NSEvent* event);

  // tryToPerform:with:: sends action with the argument to the first
  // responder along the chain from this one that responds to it. Answers
  // whether one did.
  BOOL tryToPerform(SEL action, NSObject* argument);

  // The 27 event messages, in the platform's order.
  static std::span<const SEL> eventMessageSelectors();

 private:
  NSResponder* nextResponder_ = nullptr;
};

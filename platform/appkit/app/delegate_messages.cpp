#include "platform/appkit/app/delegate_messages.h"

#include "platform/runtime/runtime.h"

namespace lp::appkit {

void tellDelegateAndPost(NSObject* delegate, SEL selector, NSString* name, NSObject* object) {
  // The object may be let go by a handler (a window its delegate closes);
  // the notification keeps it for the length of the delivery.
  Ref<NSNotification> note = NSNotification::notificationWithName(name, object);
  if (delegate && delegate->respondsToSelector(selector)) {
    lp::rt::msgSend<void>(delegate, selector, note.get());
  }
  NSNotificationCenter::defaultCenter()->postNotification(note);
}

}  // namespace lp::appkit

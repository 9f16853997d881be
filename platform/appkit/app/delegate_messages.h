// The one way appkit tells a delegate and the rest of the program that
// something happened: the delegate hears the selector (shape
// void (id, SEL, NSNotification*)) when it responds to it, then the
// notification is posted to the default centre.
#pragma once

#include "platform/foundation/ns_notification.h"

namespace lp::appkit {

void tellDelegateAndPost(NSObject* delegate, SEL selector, NSString* name, NSObject* object);

}  // namespace lp::appkit

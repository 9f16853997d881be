// The performSelector family: messages that the main thread runs from its
// run loop, now or after a delay. The selector has the shape
// void (id self, SEL, id arg) and is sent through the runtime, so a
// replaced implementation takes effect. Target and argument are retained
// until the message has run or was cancelled. Requests run in the order
// they were made, each once; they are never merged.
//
// Only the main thread has a run loop: a request for another thread that
// would need one is a programmer's mistake and stops with an assertion.
#pragma once

#include "platform/foundation/ns_thread.h"
#include "platform/runtime/ns_object.h"

namespace lp {

// performSelectorOnMainThread:withObject:waitUntilDone:. On the main thread
// with waiting, the message runs at once, before this returns (an exception
// it raises reaches the caller, as a direct message would). From another
// thread without waiting it is queued and the caller goes on at once; with
// waiting the caller blocks until the main thread has run it.
void performSelectorOnMainThread(NSObject* target, SEL sel, NSObject* arg, BOOL waitUntilDone);

// performSelector:onThread:withObject:waitUntilDone:. The main thread as
// thread behaves as above. Any other thread can only be the calling one,
// with waiting, which runs the message at once.
void performSelectorOnThread(NSObject* target, SEL sel, NSThread* thread, NSObject* arg, BOOL waitUntilDone);

// performSelector:withObject:afterDelay:: a one-shot timer on the main run
// loop that sends the message after at least seconds. Any thread.
void performSelectorAfterDelay(NSObject* target, SEL sel, NSObject* arg, double seconds);

// cancelPreviousPerformRequestsWithTarget:selector:object:: cancels the
// delayed performs not yet run with this target (the same object), this
// selector, and an argument that isEqual arg (or nil, when arg is nil).
// Queued performs that do not wait for a delay are not affected.
void cancelPreviousPerformRequests(NSObject* target, SEL sel, NSObject* arg);
// cancelPreviousPerformRequestsWithTarget:: every delayed perform of target.
void cancelPreviousPerformRequests(NSObject* target);

}  // namespace lp

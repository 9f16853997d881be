#include "platform/foundation/ns_perform.h"

#include "platform/foundation/ns_run_loop.h"
#include "platform/runtime/autorelease_pool.h"
#include "platform/runtime/runtime.h"

namespace lp {

namespace {

void performNow(NSObject* target, SEL sel, NSObject* arg) {
  // Hold both for the length of the message, as a queued perform would.
  Ref<NSObject> keptTarget(target);
  Ref<NSObject> keptArg(arg);
  AutoreleaseScope scope;
  rt::msgSendWithObject(target, sel, arg);
}

}  // namespace

void performSelectorOnMainThread(NSObject* target, SEL sel, NSObject* arg, BOOL waitUntilDone) {
  performSelectorOnThread(target, sel, NSThread::mainThread(), arg, waitUntilDone);
}

void performSelectorOnThread(NSObject* target, SEL sel, NSThread* thread, NSObject* arg, BOOL waitUntilDone) {
  LP_ASSERT(target && sel, "performSelector:onThread: needs a target and a selector");
  LP_ASSERT(thread, "performSelector:onThread: needs a thread");
  if (waitUntilDone && thread == NSThread::currentThread()) {
    performNow(target, sel, arg);
    return;
  }
  LP_ASSERT(thread->isMain(),
            "performSelector:onThread: the target thread has no run loop (only the main thread runs one)");
  NSRunLoop::mainRunLoop()->enqueuePerform(target, sel, arg, waitUntilDone);
}

void performSelectorAfterDelay(NSObject* target, SEL sel, NSObject* arg, double seconds) {
  NSRunLoop::mainRunLoop()->schedulePerform(target, sel, arg, seconds);
}

void cancelPreviousPerformRequests(NSObject* target, SEL sel, NSObject* arg) {
  LP_ASSERT(sel, "cancelPreviousPerformRequestsWithTarget:selector:object: needs a selector");
  NSRunLoop::mainRunLoop()->cancelPerformRequests(target, sel, arg);
}

void cancelPreviousPerformRequests(NSObject* target) {
  NSRunLoop::mainRunLoop()->cancelPerformRequests(target, nullptr, nullptr);
}

}  // namespace lp

// NSThread: the thread objects of the process. The main thread is the
// process's initial thread (the one whose thread id is the process id),
// whichever thread asks first; it is the only thread with a run loop here,
// so it is the only thread a perform can be queued to (see ns_perform.h).
//
// Other threads get their object the first time they ask for it; it stays
// the same object for the thread's life and is released when the thread ends
// (a caller that keeps a Ref keeps the object, not the thread).
#pragma once

#include "platform/runtime/ns_object.h"

class NSThread final : public NSObject {
  LP_OBJC_CLASS(NSThread)
 public:
  // The main thread's object; it lives for the whole process.
  static NSThread* mainThread();
  // The calling thread's object.
  static NSThread* currentThread();
  // Whether the calling thread is the main thread.
  static BOOL isMainThread();
  // Whether this object stands for the main thread. (The platform's
  // instance message shares its name with the class message above; C++
  // cannot overload a static and a member function on the same arguments.)
  BOOL isMain() const { return this == mainThread(); }

  std::string descriptionString() const override;

  NSThread() = default;
};

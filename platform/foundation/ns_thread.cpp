#include "platform/foundation/ns_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSThread, NSObject)

namespace {

// The thread id without relying on a C library new enough to wrap gettid().
pid_t currentTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

}  // namespace

NSThread* NSThread::mainThread() {
  // Made once and never freed: other threads may ask for it while the
  // process exits.
  static NSThread* const main = new NSThread();
  return main;
}

NSThread* NSThread::currentThread() {
  if (isMainThread()) return mainThread();
  thread_local Ref<NSThread> self = makeRef<NSThread>();
  return self.get();
}

BOOL NSThread::isMainThread() {
  // The process id never changes, and a thread's id never changes while it
  // runs; one answer per thread is enough.
  thread_local const bool isMain = currentTid() == ::getpid();
  return isMain;
}

std::string NSThread::descriptionString() const {
  char text[64];
  std::snprintf(text, sizeof text, "<NSThread: %p>%s", static_cast<const void*>(this), isMain() ? " main" : "");
  return text;
}

// The hand-over of a conforming composition's two output dictionaries from
// the frame that read them to applyUpdates on the main thread, with the
// lock that guards it.
//
// A frame (on the display link's thread, or on the main thread while the
// link is stopped: one at a time) stores the pair it read; applyUpdates
// takes its own references to the newest pair. Each side holds dictLock for
// a few pointer moves only: the previous pair is released after the lock is
// let go, and a taker's references keep the dictionaries it works on alive
// whatever the next frame stores.
#pragma once

#include "platform/foundation/ns_dictionary.h"
#include "platform/runtime/os_spin_lock.h"

namespace lp::controller {

class OutputSwap {
 public:
  struct Outputs {
    Ref<NSDictionary> window;
    Ref<NSDictionary> application;
  };

  // The rendering frame's side: makes this pair the newest.
  void store(Ref<NSDictionary> window, Ref<NSDictionary> application) {
    OSSpinLockLock(&dictLock);
    window_.swap(window);
    application_.swap(application);
    OSSpinLockUnlock(&dictLock);
    // window and application now hold the previous pair and drop it here.
  }

  // Any thread: the newest pair, in references of the caller's own.
  Outputs newest() {
    OSSpinLockLock(&dictLock);
    Outputs outputs{window_, application_};
    OSSpinLockUnlock(&dictLock);
    return outputs;
  }

  // Guards the pair below, and RunnerController::_winDictInput while the
  // link runs. Never held together with prefsLock or the render view's
  // eventQueueLock, nor while rendering.
  OSSpinLock dictLock = OS_SPINLOCK_INIT;

 private:
  Ref<NSDictionary> window_;       // dictLock
  Ref<NSDictionary> application_;  // dictLock
};

}  // namespace lp::controller

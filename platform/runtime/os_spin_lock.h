// OSSpinLock: a lock in one 32-bit word, 0 when free. Hold it for a few
// instructions only, and never across a render or a call that may block.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

using OSSpinLock = std::int32_t;
inline constexpr OSSpinLock OS_SPINLOCK_INIT = 0;

inline bool OSSpinLockTry(OSSpinLock* lock) {
  std::atomic_ref<OSSpinLock> word(*lock);
  OSSpinLock expected = 0;
  return word.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

inline void OSSpinLockLock(OSSpinLock* lock) {
  std::atomic_ref<OSSpinLock> word(*lock);
  for (unsigned spins = 0;; ++spins) {
    if (word.load(std::memory_order_relaxed) == 0 && OSSpinLockTry(lock)) return;
    // A holder that was descheduled would keep us spinning for a whole time
    // slice; after a short spin, give the processor away.
    if (spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }
}

inline void OSSpinLockUnlock(OSSpinLock* lock) {
  std::atomic_ref<OSSpinLock> word(*lock);
  word.store(0, std::memory_order_release);
}

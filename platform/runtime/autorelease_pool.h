// NSAutoreleasePool: a scope that releases, when drained, every object
// autoreleased into it. Pools nest per thread; autorelease goes to the
// innermost pool of the calling thread. Draining a pool drains the pools
// nested inside it first, then the pool itself is gone.
//
// allocWithZone:, init and drain are registered in the runtime so that the
// frame loop can look them up once and call them directly. A drained pool
// is kept for the next one its thread opens, so that opening and draining
// a pool in steady state (every run loop turn, every frame) allocates
// nothing; autoreleasing allocates only when a pool holds more objects
// than it has held before.
#pragma once

#include <vector>

#include "platform/runtime/ns_object.h"

class NSAutoreleasePool final : public NSObject {
  LP_OBJC_CLASS(NSAutoreleasePool)
 public:
  // The platform's alloc + init ("new"): a pool that is now the innermost.
  static NSAutoreleasePool* newPool();
  // Class method allocWithZone: (zone ignored): an uninitialised pool.
  static NSAutoreleasePool* allocWithZone(void* zone);
  // Pushes the pool onto this thread's stack.
  NSAutoreleasePool* init();
  // Releases the pool's objects and the pool itself.
  void drain();

  // Hands obj's reference to the innermost pool of the calling thread.
  static void addObject(NSObject* obj);
  // How many pools are open on the calling thread.
  static std::size_t depth();

  NSAutoreleasePool() = default;
  ~NSAutoreleasePool() override;

 private:
  void drainObjects();
  std::vector<NSObject*> objects_;
  bool pushed_ = false;
};

namespace lp {
// An autorelease scope for C++ code: a pool for the lifetime of the object.
class AutoreleaseScope {
 public:
  AutoreleaseScope() : pool_(NSAutoreleasePool::newPool()) {}
  ~AutoreleaseScope() { pool_->drain(); }
  AutoreleaseScope(const AutoreleaseScope&) = delete;
  AutoreleaseScope& operator=(const AutoreleaseScope&) = delete;

 private:
  NSAutoreleasePool* pool_;
};
}  // namespace lp

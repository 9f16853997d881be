#include "platform/runtime/autorelease_pool.h"

#include "platform/runtime/runtime.h"

namespace {

std::vector<NSAutoreleasePool*>& threadPools() {
  thread_local std::vector<NSAutoreleasePool*> pools;
  return pools;
}

// Drained pools kept for the next ones opened on the same thread, so that
// a pool a turn or a frame opens costs no allocation once a few have been:
// as many as the deepest nesting seen, up to kKeptPools.
constexpr std::size_t kKeptPools = 16;
// A pool that held more objects than this gives its storage back.
constexpr std::size_t kKeptCapacity = 1024;

struct KeptPools {
  std::vector<NSAutoreleasePool*> pools;
  ~KeptPools();
};
// Set once this thread's KeptPools is gone (a pool drained later, as the
// thread ends, is then deleted); a plain flag needs no destructor of its own.
thread_local bool keptPoolsGone = false;
thread_local KeptPools keptPools;

KeptPools::~KeptPools() {
  keptPoolsGone = true;
  for (NSAutoreleasePool* pool : pools) pool->release();
}

id allocWithZoneImp(id, SEL, void*) {
  if (!keptPoolsGone && !keptPools.pools.empty()) {
    NSAutoreleasePool* pool = keptPools.pools.back();
    keptPools.pools.pop_back();
    return pool;
  }
  return new NSAutoreleasePool();
}
id initImp(id self, SEL) {
  auto* pool = static_cast<NSAutoreleasePool*>(self);
  threadPools().push_back(pool);
  return pool;
}

}  // namespace

LP_DEFINE_CLASS(NSAutoreleasePool, NSObject, [](Class cls) {
  lp::rt::addClassMethod(cls, "allocWithZone:", lp::rt::impOf<&allocWithZoneImp>(), "@@:^v");
  lp::rt::addInstanceMethod(cls, "init", lp::rt::impOf<&initImp>(), "@@:");
  lp::rt::addInstanceMethod(cls, "drain", lp::rt::impOf<&NSAutoreleasePool::drainObjects>(), "v@:");
})

NSAutoreleasePool* NSAutoreleasePool::newPool() { return allocWithZone(nullptr)->init(); }

NSAutoreleasePool* NSAutoreleasePool::allocWithZone(void* zone) {
  return static_cast<NSAutoreleasePool*>(lp::rt::msgSend<id>(classObject(), LP_SEL("allocWithZone:"), zone));
}

NSAutoreleasePool* NSAutoreleasePool::init() {
  auto* pool = static_cast<NSAutoreleasePool*>(lp::rt::msgSend<id>(this, LP_SEL("init")));
  if (pool) pool->pushed_ = true;
  return pool;
}

void NSAutoreleasePool::drain() { lp::rt::msgSend<void>(this, LP_SEL("drain")); }

void NSAutoreleasePool::drainObjects() {
  auto& pools = threadPools();
  // Pools opened inside this one go first, innermost first.
  while (!pools.empty() && pools.back() != this) pools.back()->drainObjects();
  // Releasing may autorelease more objects into this same pool, at the
  // end of the list: the walk takes them too.
  for (std::size_t i = 0; i < objects_.size(); ++i) objects_[i]->release();
  objects_.clear();
  if (objects_.capacity() > kKeptCapacity) objects_.shrink_to_fit();
  if (!pools.empty() && pools.back() == this) pools.pop_back();
  pushed_ = false;
  // Nobody else holds a drained pool as a rule; one that is still held
  // goes the usual way.
  if (retainCount() == 1 && !keptPoolsGone && keptPools.pools.size() < kKeptPools) {
    keptPools.pools.push_back(this);
    return;
  }
  release();
}

NSAutoreleasePool::~NSAutoreleasePool() {
  for (NSObject* obj : objects_) obj->release();
}

void NSAutoreleasePool::addObject(NSObject* obj) {
  auto& pools = threadPools();
  LP_ASSERT(!pools.empty(), "an object was autoreleased with no pool in place on this thread");
  pools.back()->objects_.push_back(obj);
}

std::size_t NSAutoreleasePool::depth() { return threadPools().size(); }

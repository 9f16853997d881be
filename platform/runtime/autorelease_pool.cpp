#include "platform/runtime/autorelease_pool.h"

#include "platform/runtime/runtime.h"

namespace {

std::vector<NSAutoreleasePool*>& threadPools() {
  thread_local std::vector<NSAutoreleasePool*> pools;
  return pools;
}

id allocWithZoneImp(id, SEL, void*) { return new NSAutoreleasePool(); }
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
  // Releasing may autorelease more objects into this same pool; keep going
  // until it stays empty.
  while (!objects_.empty()) {
    std::vector<NSObject*> batch;
    batch.swap(objects_);
    for (NSObject* obj : batch) obj->release();
  }
  if (!pools.empty() && pools.back() == this) pools.pop_back();
  pushed_ = false;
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

#include "platform/runtime/autorelease_pool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/runtime/runtime.h"

namespace {

struct Tracked : NSObject {
  explicit Tracked(int* counter) : counter_(counter) {}
  ~Tracked() override { ++*counter_; }
  int* counter_;
};

TEST(AutoreleasePool, DrainReleasesAndNestedPoolsGoFirst) {
  int freed = 0;
  NSAutoreleasePool* outer = NSAutoreleasePool::newPool();
  (new Tracked(&freed))->autorelease();
  NSAutoreleasePool* inner = NSAutoreleasePool::newPool();
  (new Tracked(&freed))->autorelease();
  EXPECT_EQ(NSAutoreleasePool::depth(), 2u);
  inner->drain();
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(NSAutoreleasePool::depth(), 1u);
  // Draining the outer pool also drains a pool left open inside it.
  NSAutoreleasePool::newPool();
  (new Tracked(&freed))->autorelease();
  outer->drain();
  EXPECT_EQ(freed, 3);
  EXPECT_EQ(NSAutoreleasePool::depth(), 0u);
}

TEST(AutoreleasePool, AnObjectKeptElsewhereSurvivesTheDrain) {
  int freed = 0;
  Ref<Tracked> kept;
  {
    lp::AutoreleaseScope scope;
    auto* t = new Tracked(&freed);
    kept = t;
    t->autorelease();
  }
  EXPECT_EQ(freed, 0);
  EXPECT_EQ(kept->retainCount(), 1u);
  kept = nullptr;
  EXPECT_EQ(freed, 1);
}

TEST(AutoreleasePool, CachedImplementationsDriveAPoolAsTheFrameLoopDoes) {
  // The frame loop resolves these once and calls them directly.
  Class poolClass = NSAutoreleasePool::classObject();
  IMP alloc = poolClass->methodForSelector(sel_registerName("allocWithZone:"));
  IMP init = poolClass->instanceMethodForSelector(sel_registerName("init"));
  IMP drain = poolClass->instanceMethodForSelector(sel_registerName("drain"));
  ASSERT_TRUE(alloc && init && drain);
  int freed = 0;
  id pool = lp::rt::callIMP<id, void*>(alloc, poolClass, sel_registerName("allocWithZone:"), nullptr);
  pool = lp::rt::callIMP<id>(init, pool, sel_registerName("init"));
  (new Tracked(&freed))->autorelease();
  lp::rt::callIMP<void>(drain, pool, sel_registerName("drain"));
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(NSAutoreleasePool::depth(), 0u);
}

TEST(AutoreleasePool, PoolsArePerThread) {
  std::atomic<int> freed{0};
  struct Counted : NSObject {
    explicit Counted(std::atomic<int>* c) : c_(c) {}
    ~Counted() override { c_->fetch_add(1); }
    std::atomic<int>* c_;
  };
  lp::AutoreleaseScope mainScope;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int frame = 0; frame < 200; ++frame) {
        lp::AutoreleaseScope scope;
        EXPECT_EQ(NSAutoreleasePool::depth(), 1u);
        for (int i = 0; i < 5; ++i) (new Counted(&freed))->autorelease();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(freed.load(), 4 * 200 * 5);
  EXPECT_EQ(NSAutoreleasePool::depth(), 1u);
}

}  // namespace

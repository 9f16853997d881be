// The main thread's turn of the run loop in steady state, as each frame
// causes one: the window system's event dispatch and the frame's queued
// request (here to a target that does nothing) allocate nothing, so that
// only what the request's own work needs is allocated. Counted with a
// replaced operator new in this program alone.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/appkit/app/ns_application.h"
#include "platform/foundation/ns_perform.h"
#include "platform/foundation/ns_run_loop.h"
#include "platform/foundation/ns_thread.h"
#include "platform/runtime/runtime.h"
#include "tests/heap_count.h"

namespace {

class FrameRequestTarget : public NSObject {
  LP_OBJC_CLASS(FrameRequestTarget)
 public:
  void apply(NSObject*) { applied.fetch_add(1); }
  std::atomic<int> applied{0};
};

}  // namespace

LP_DEFINE_CLASS(FrameRequestTarget, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "apply:", lp::rt::impOf<&FrameRequestTarget::apply>(), "v@:@");
})

namespace {

TEST(SteadyTurn, TheMainThreadsTurnForAFrameAllocatesNothing) {
  NSApplication::sharedApplication();
  auto target = makeRef<FrameRequestTarget>();
  const SEL apply = LP_SEL("apply:");
  NSRunLoop* loop = NSRunLoop::mainRunLoop();
  // Each request comes from another thread, as the display link's frames
  // send theirs, and the turn that runs it is counted.
  auto frame = [&] {
    std::thread link([&] { lp::performSelectorOnThread(target.get(), apply, NSThread::mainThread(), nullptr, NO); });
    link.join();
    lp::test::countHeapAllocationsHere(true);
    loop->runOnce(0);
    lp::test::countHeapAllocationsHere(false);
  };
  // The queues and the kept pools reach their sizes first.
  for (int i = 0; i < 8; ++i) frame();
  const std::uint64_t before = lp::test::heapAllocationsCounted();
  constexpr int kFrames = 32;
  for (int i = 0; i < kFrames; ++i) frame();
  EXPECT_EQ(target->applied.load(), 8 + kFrames);
  EXPECT_EQ(lp::test::heapAllocationsCounted() - before, 0u);
}

}  // namespace

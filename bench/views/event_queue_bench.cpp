// The runner view's input queue with many events waiting: each iteration
// queues one key-down and takes the oldest event, as a frame does while
// events arrive faster than frames take them, so the queue stays at its
// length. Goal: the same time per iteration at every length.

#include "views/runner_view.h"

#include <benchmark/benchmark.h>

#include "platform/appkit/views/ns_event.h"
#include "platform/backends/backend.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/runtime/autorelease_pool.h"

namespace {

void BM_TakeOneOfManyQueuedEvents(benchmark::State& state) {
  if (*lp::backendName() == '\0') lp::installBackend(lp::headless::makeBackend());
  lp::AutoreleaseScope pool;
  Ref<RunnerView> view = RunnerView::create();
  lp::InputEvent key;
  key.type = NSEventTypeKeyDown;
  Ref<NSEvent> event = NSEvent::create(key, nullptr);
  for (int64_t i = 0; i < state.range(0); ++i) view->enqueueEvent(event);
  for (auto _ : state) {
    view->enqueueEvent(event);
    NSEvent* taken = view->nextQueuedEvent();
    benchmark::DoNotOptimize(taken);
    taken->release();
  }
}
BENCHMARK(BM_TakeOneOfManyQueuedEvents)->Arg(1)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();

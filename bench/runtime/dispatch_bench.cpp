// Dispatch by selector against a call through an implementation looked up
// once, the way the frame loop calls everything it needs.
#include <benchmark/benchmark.h>

#include "platform/runtime/runtime.h"

namespace {

class Target : public NSObject {
  LP_OBJC_CLASS(Target)
 public:
  int step(int x) { return lp::rt::msgSend<int>(this, LP_SEL("step:"), x); }
  int stepImpl(int x) {
    benchmark::DoNotOptimize(x);
    return x + 1;
  }
};

}  // namespace

LP_DEFINE_CLASS(Target, NSObject,
                [](Class cls) { lp::rt::addInstanceMethod(cls, "step:", lp::rt::impOf<&Target::stepImpl>(), "i@:i"); })

namespace {

void BM_DispatchBySelector(benchmark::State& state) {
  auto target = makeRef<Target>();
  int x = 0;
  for (auto _ : state) x = target->step(x);
  benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_DispatchBySelector);

void BM_CachedImplementation(benchmark::State& state) {
  auto target = makeRef<Target>();
  SEL sel = sel_registerName("step:");
  IMP imp = target->methodForSelector(sel);
  int x = 0;
  for (auto _ : state) x = lp::rt::callIMP<int, int>(imp, target.get(), sel, x);
  benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_CachedImplementation);

void BM_LookupThroughInheritedChain(benchmark::State& state) {
  Class cls = objc_allocateClassPair(Target::classObject(), "DeepTarget", 0);
  objc_registerClassPair(cls);
  SEL sel = sel_registerName("step:");
  for (auto _ : state) benchmark::DoNotOptimize(class_getMethodImplementation(cls, sel));
}
BENCHMARK(BM_LookupThroughInheritedChain);

}  // namespace

BENCHMARK_MAIN();

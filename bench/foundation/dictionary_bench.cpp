// The dictionary operations of every frame: the render arguments and the
// protocol dictionaries hold about ten entries under constant keys, and a
// frame stores a few fresh values and reads a few back. Yardstick, side by
// side: std::unordered_map with std::string keys doing the same work, the
// map a C++ programmer would reach for first.

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_number.h"
#include "platform/runtime/runtime.h"

namespace {

NSString* const* frameKeys() {
  static NSString* const keys[] = {
      LP_STR("mouseX"),
      LP_STR("mouseY"),
      LP_STR("event"),
      LP_STR("windowXPosition"),
      LP_STR("windowYPosition"),
      LP_STR("windowWidth"),
      LP_STR("windowHeight"),
      LP_STR("windowIsKey"),
      LP_STR("parametersVisible"),
      LP_STR("applicationPreferences"),
  };
  return keys;
}
constexpr int kKeys = 10;

Ref<NSMutableDictionary> filled() {
  auto d = NSMutableDictionary::create();
  for (int i = 0; i < kKeys; ++i) d->setObject(NSNumber::numberWithInt(i), frameKeys()[i]);
  return d;
}

void BM_ObjectForKey_ConstantKey(benchmark::State& state) {
  Ref<NSMutableDictionary> d = filled();
  NSString* key = LP_STR("windowHeight");
  for (auto _ : state) benchmark::DoNotOptimize(d->objectForKey(key));
}
BENCHMARK(BM_ObjectForKey_ConstantKey);

void BM_ObjectForKey_CString(benchmark::State& state) {
  Ref<NSMutableDictionary> d = filled();
  for (auto _ : state) benchmark::DoNotOptimize(d->objectForKey("windowHeight"));
}
BENCHMARK(BM_ObjectForKey_CString);

void BM_ObjectForKey_Absent(benchmark::State& state) {
  Ref<NSMutableDictionary> d = filled();
  NSString* key = LP_STR("applicationDroppedFiles");
  for (auto _ : state) benchmark::DoNotOptimize(d->objectForKey(key));
}
BENCHMARK(BM_ObjectForKey_Absent);

void BM_SetObject_ReplaceValue(benchmark::State& state) {
  Ref<NSMutableDictionary> d = filled();
  Ref<NSNumber> value = NSNumber::numberWithFloat(0.5f);
  NSString* key = LP_STR("mouseX");
  for (auto _ : state) {
    d->setObject(value, key);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SetObject_ReplaceValue);

// The way the frame loop stores into a dictionary: the implementation of
// setObject:forKey: looked up once and called directly.
void BM_SetObject_CachedImplementation(benchmark::State& state) {
  Ref<NSMutableDictionary> d = filled();
  Ref<NSNumber> value = NSNumber::numberWithFloat(0.5f);
  NSString* key = LP_STR("mouseX");
  SEL sel = sel_registerName("setObject:forKey:");
  IMP imp = d->methodForSelector(sel);
  for (auto _ : state) {
    lp::rt::callIMP<void, NSObject*, NSObject*>(imp, d.get(), sel, value.get(), key);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SetObject_CachedImplementation);

// What a frame really does: a fresh number for the mouse position, stored.
void BM_SetObject_FreshNumber(benchmark::State& state) {
  Ref<NSMutableDictionary> d = filled();
  NSString* key = LP_STR("mouseX");
  float x = 0;
  for (auto _ : state) {
    d->setObject(NSNumber::numberWithFloat(x), key);
    x += 0.001f;
  }
}
BENCHMARK(BM_SetObject_FreshNumber);

std::unordered_map<std::string, Ref<NSObject>> filledStdMap() {
  std::unordered_map<std::string, Ref<NSObject>> m;
  for (int i = 0; i < kKeys; ++i) m[frameKeys()[i]->str()] = NSNumber::numberWithInt(i);
  return m;
}

void BM_StdUnorderedMap_Find(benchmark::State& state) {
  auto m = filledStdMap();
  const std::string key = "windowHeight";
  for (auto _ : state) benchmark::DoNotOptimize(m.find(key));
}
BENCHMARK(BM_StdUnorderedMap_Find);

void BM_StdUnorderedMap_Assign(benchmark::State& state) {
  auto m = filledStdMap();
  Ref<NSNumber> value = NSNumber::numberWithFloat(0.5f);
  const std::string key = "mouseX";
  for (auto _ : state) {
    m[key] = value;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StdUnorderedMap_Assign);

}  // namespace

BENCHMARK_MAIN();

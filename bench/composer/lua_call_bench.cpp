// One frame's script call as the script patch makes it: a structure of 20
// keys in, 20 keys out, beside an empty call that shows the fixed cost of
// a call (budget, context table, protected call).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/composer/lua/script.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/ns_value.h"

namespace {

using lp::lua::Script;

Ref<NSDictionary> twentyKeys() {
  auto d = NSMutableDictionary::create();
  for (int i = 0; i < 8; ++i) d->setObject(NSNumber::numberWithDouble(i * 0.5), "f" + std::to_string(i));
  for (int i = 0; i < 4; ++i) d->setObject(NSNumber::numberWithInt(i * 3), "i" + std::to_string(i));
  for (int i = 0; i < 4; ++i) d->setObject(NSString::create("label " + std::to_string(i)), "s" + std::to_string(i));
  d->setObject(kCFBooleanTrue, "on");
  d->setObject(kCFBooleanFalse, "off");
  d->setObject(NSValue::valueWithPoint(NSMakePoint(0.25, 0.75)), "where");
  d->setObject(NSArray::arrayWithObjects({NSNumber::numberWithInt(1), NSNumber::numberWithInt(2),
                                          NSNumber::numberWithInt(3), NSNumber::numberWithInt(4)}),
               "list");
  return d->copy();
}

constexpr const char* kTwentyKeys = R"lua(
function main(inputs, context)
  local out = {}
  for i = 0, 7 do out["f" .. i] = inputs["f" .. i] * 2 + context.time end
  for i = 0, 3 do out["i" .. i] = inputs["i" .. i] + 1 end
  for i = 0, 3 do out["s" .. i] = inputs["s" .. i] end
  out.on, out.off = not inputs.on, not inputs.off
  out.where = {x = inputs.where.x + context.mouse.x, y = inputs.where.y}
  out.list = {inputs.list[4], inputs.list[3], inputs.list[2], inputs.list[1]}
  return out
end)lua";

void BM_LuaCallTwentyKeys(benchmark::State& state) {
  std::string error;
  auto script = Script::compile(kTwentyKeys, "bench", &error);
  if (!script) {
    state.SkipWithError(error.c_str());
    return;
  }
  const Ref<NSDictionary> inputs = twentyKeys();
  lp::lua::Context context;
  context.mouse = NSMakePoint(0.5, 0.5);
  Ref<NSDictionary> outputs;
  for (auto _ : state) {
    context.time += 1.0 / 60;
    if (!script->call(inputs, context, &outputs)) {
      state.SkipWithError(script->lastError().c_str());
      return;
    }
    benchmark::DoNotOptimize(outputs.get());
  }
  if (!outputs || outputs->count() != 20) state.SkipWithError("the script did not return 20 keys");
}
BENCHMARK(BM_LuaCallTwentyKeys);

void BM_LuaCallEmpty(benchmark::State& state) {
  std::string error;
  auto script = Script::compile("function main() return {} end", "bench", &error);
  if (!script) {
    state.SkipWithError(error.c_str());
    return;
  }
  lp::lua::Context context;
  Ref<NSDictionary> outputs;
  for (auto _ : state) {
    if (!script->call(nullptr, context, &outputs)) {
      state.SkipWithError(script->lastError().c_str());
      return;
    }
    benchmark::DoNotOptimize(outputs.get());
  }
}
BENCHMARK(BM_LuaCallEmpty);

}  // namespace

BENCHMARK_MAIN();

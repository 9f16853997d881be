// The framework's own cost per frame, each beside the work it wraps:
// - a one-pass ISF composition rendered through QCRenderer into a 1 x 1
//   drawable (so the shader's pixel work is nil), beside the ISF renderer
//   drawing the same shader alone;
// - a Lua patch exchanging a structure of 20 keys (in through a published
//   input, out through a published output), beside the bare script call;
// - setting one of many published inputs, at several counts of them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/backends/backend.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/backends/headless/headless_gl_service.h"
#include "platform/composer/lua/script.h"
#include "platform/composer/qc_renderer.h"
#include "platform/composer/shaders/gl_api.h"
#include "platform/composer/shaders/isf_renderer.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/ns_value.h"
#include "platform/runtime/autorelease_pool.h"

namespace {

constexpr const char* kShader =
    "/*{\"ISFVSN\": \"2\", \"INPUTS\": [{\"NAME\": \"level\", \"TYPE\": \"float\", \"DEFAULT\": 0.5}]}*/\n"
    "void main() { gl_FragColor = vec4(isf_FragNormCoord * level, 0.5, 1.0); }\n";

constexpr const char* kScript = R"lua(
function main(inputs, context)
  local out = {}
  for k, v in pairs(inputs.data) do out[k] = v end
  out.f0 = inputs.data.f0 + context.time
  return {data = out}
end)lua";

Ref<NSDictionary> twentyKeys() {
  auto d = NSMutableDictionary::create();
  for (int i = 0; i < 10; ++i) d->setObject(NSNumber::numberWithDouble(i * 0.5), "f" + std::to_string(i));
  for (int i = 0; i < 5; ++i) d->setObject(NSNumber::numberWithInt(i * 3), "i" + std::to_string(i));
  for (int i = 0; i < 5; ++i) d->setObject(NSString::create("label " + std::to_string(i)), "s" + std::to_string(i));
  return d->copy();
}

Ref<NSObject> entry(std::initializer_list<std::pair<const char*, NSObject*>> pairs) {
  auto d = NSMutableDictionary::create();
  for (const auto& [k, v] : pairs) d->setObject(v, std::string_view(k));
  return d->copy();
}

Ref<QCComposition> composition(NSObject* node, NSObject* inputs, NSObject* outputs) {
  auto root = NSMutableDictionary::create();
  root->setObject(NSArray::arrayWithObjects({node}), std::string_view("nodes"));
  if (inputs) root->setObject(inputs, std::string_view("inputs"));
  if (outputs) root->setObject(outputs, std::string_view("outputs"));
  auto file = entry({{"rootPatch", root.get()}});
  return QCComposition::compositionWithData(
      NSPropertyListSerialization::dataFromPropertyList(file, NSPropertyListBinaryFormat_v1_0, nullptr));
}

// A headless context with a 1 x 1 drawable, current on this thread.
struct TinyDrawable {
  TinyDrawable() {
    if (*lp::backendName() == '\0') lp::installBackend(lp::headless::makeBackend());
    const CGLPixelFormatAttribute attributes[] = {73, 72, 5, 0};
    CGLPixelFormatObj format = nullptr;
    GLint count = 0;
    CGLChoosePixelFormat(attributes, &format, &count);
    if (format) CGLCreateContext(format, nullptr, &context);
    CGLDestroyPixelFormat(format);
    if (!context) return;
    lp::headless::setWindowPixelSize(reinterpret_cast<lp::NativeWindow*>(&window), 1, 1);
    lp::cgl::setDrawable(context, reinterpret_cast<lp::NativeWindow*>(&window));
  }
  ~TinyDrawable() {
    if (!context) return;
    CGLSetCurrentContext(nullptr);
    CGLDestroyContext(context);
  }
  CGLContextObj context = nullptr;
  int window = 0;
};

void BM_IsfCompositionFrame(benchmark::State& state) {
  TinyDrawable drawable;
  if (!drawable.context) return state.SkipWithError("no headless GL context");
  auto node = entry({{"class", NSString::create("ISF")}, {"source", NSString::create(kShader)}});
  Ref<QCRenderer> renderer =
      QCRenderer::createWithCGLContext(drawable.context, nullptr, nullptr, composition(node, nullptr, nullptr));
  auto args = NSMutableDictionary::create();
  double t = 0;
  renderer->renderAtTime(t, args);  // compiles the shader
  for (auto _ : state) {
    lp::AutoreleaseScope frame;
    args->setObject(NSValue::valueWithPoint(NSMakePoint(0.5, 0.5)), std::string_view("QCRuntimeMouseLocationKey"));
    renderer->renderAtTime(t += 1.0 / 60, args);
  }
  glFinish();
}
BENCHMARK(BM_IsfCompositionFrame);

void BM_IsfRendererAlone(benchmark::State& state) {
  TinyDrawable drawable;
  if (!drawable.context) return state.SkipWithError("no headless GL context");
  CGLSetCurrentContext(drawable.context);
  auto document = lp::shaders::parseIsfDocument(kShader);
  auto renderer = lp::shaders::IsfRenderer::create(std::move(document.value()));
  if (!renderer) return state.SkipWithError(renderer.error().c_str());
  lp::shaders::ShaderFrame frame;
  frame.width = frame.height = 1;
  for (auto _ : state) {
    frame.time += 1.0 / 60;
    renderer.value()->render(frame);
  }
  glFinish();
}
BENCHMARK(BM_IsfRendererAlone);

void BM_LuaPatchTwentyKeys(benchmark::State& state) {
  TinyDrawable drawable;
  if (!drawable.context) return state.SkipWithError("no headless GL context");
  auto ports = [](const char* key) {
    return NSArray::arrayWithObjects(
        {entry({{"key", NSString::create(key)}, {"type", NSString::create("structure")}})});
  };
  auto node = entry({{"class", NSString::create("Lua")},
                     {"identifier", NSString::create("script")},
                     {"source", NSString::create(kScript)},
                     {"inputPorts", ports("data")},
                     {"outputPorts", ports("data")}});
  auto inputs = NSArray::arrayWithObjects(
      {entry({{"key", NSString::create("data")}, {"port", NSString::create("script.data")}})});
  auto outputs = NSArray::arrayWithObjects(
      {entry({{"key", NSString::create("result")}, {"port", NSString::create("script.data")}})});
  Ref<QCRenderer> renderer =
      QCRenderer::createWithCGLContext(drawable.context, nullptr, nullptr, composition(node, inputs, outputs));
  Ref<NSDictionary> data = twentyKeys();
  auto args = NSMutableDictionary::create();
  double t = 0;
  for (auto _ : state) {
    lp::AutoreleaseScope frame;
    renderer->setValue(data, LP_STR("data"));
    renderer->renderAtTime(t += 1.0 / 60, args);
    benchmark::DoNotOptimize(renderer->valueForOutputKey(LP_STR("result")));
  }
}
BENCHMARK(BM_LuaPatchTwentyKeys);

void BM_LuaScriptAloneTwentyKeys(benchmark::State& state) {
  std::string error;
  auto script = lp::lua::Script::compile(kScript, "bench", &error);
  if (!script) return state.SkipWithError(error.c_str());
  auto inputs = NSMutableDictionary::create();
  inputs->setObject(twentyKeys(), std::string_view("data"));
  lp::lua::Context context;
  Ref<NSDictionary> outputs;
  for (auto _ : state) {
    context.time += 1.0 / 60;
    script->call(inputs, context, &outputs);
    benchmark::DoNotOptimize(outputs.get());
  }
}
BENCHMARK(BM_LuaScriptAloneTwentyKeys);

// setValue:forInputKey: on the last of many published inputs of a Lua patch
// (a number each), with no frame in between: what finding the input's slot
// costs as a composition publishes more of them. Goal: the same time at
// every count.
void BM_SetLastOfManyPublishedInputs(benchmark::State& state) {
  TinyDrawable drawable;
  if (!drawable.context) return state.SkipWithError("no headless GL context");
  const int64_t count = state.range(0);
  auto ports = NSMutableArray::create();
  auto inputs = NSMutableArray::create();
  for (int64_t i = 0; i < count; ++i) {
    const std::string key = "input" + std::to_string(i);
    ports->addObject(entry({{"key", NSString::create(key)}, {"type", NSString::create("number")}}));
    inputs->addObject(entry({{"key", NSString::create(key)}, {"port", NSString::create("script." + key)}}));
  }
  auto node = entry({{"class", NSString::create("Lua")},
                     {"identifier", NSString::create("script")},
                     {"source", NSString::create("function main(inputs, context) return {} end")},
                     {"inputPorts", ports.get()}});
  Ref<QCRenderer> renderer =
      QCRenderer::createWithCGLContext(drawable.context, nullptr, nullptr, composition(node, inputs, nullptr));
  if (!renderer) return state.SkipWithError("the composition did not build");
  Ref<NSString> last = NSString::create("input" + std::to_string(count - 1));
  Ref<NSNumber> value = NSNumber::numberWithDouble(0.5);
  if (!renderer->setValue(value, last)) return state.SkipWithError("the last input is not published");
  for (auto _ : state) benchmark::DoNotOptimize(renderer->setValue(value, last));
}
BENCHMARK(BM_SetLastOfManyPublishedInputs)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();

// What matching frames to the display's colour profile costs: the same
// one-pass ISF frame rendered through QCRenderer into a W x H drawable with
// no profile (no pass) and with a linear display profile (the frame drawn
// offscreen, then one full-window draw through the 3D table), beside the
// same picture with one ordinary textured full-window pass more. The counter
// "megapixels" lets a run be read per megapixel: subtract the two times and
// divide by it.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <vector>

#include "platform/backends/backend.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/backends/headless/headless_display_services.h"
#include "platform/backends/headless/headless_gl_service.h"
#include "platform/composer/qc_renderer.h"
#include "platform/composer/shaders/gl_api.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/runtime/autorelease_pool.h"

namespace {

constexpr const char* kShader =
    "/*{\"ISFVSN\": \"2\"}*/\n"
    "void main() { gl_FragColor = vec4(isf_FragNormCoord, 0.5, 1.0); }\n";

// The same picture drawn into a buffer first and copied out by a second
// pass: one full-window textured draw more, the yardstick for the pass.
constexpr const char* kTwoPassShader =
    "/*{\"ISFVSN\": \"2\", \"PASSES\": [{\"TARGET\": \"picture\"}, {}]}*/\n"
    "void main() {\n"
    "  if (PASSINDEX == 0) gl_FragColor = vec4(isf_FragNormCoord, 0.5, 1.0);\n"
    "  else gl_FragColor = IMG_THIS_PIXEL(picture);\n"
    "}\n";

std::vector<std::uint8_t> linearProfile() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

Ref<QCComposition> isfComposition(const char* shader) {
  auto node = NSMutableDictionary::create();
  node->setObject(NSString::create("ISF"), std::string_view("class"));
  node->setObject(NSString::create(shader), std::string_view("source"));
  auto root = NSMutableDictionary::create();
  root->setObject(NSArray::arrayWithObjects({node.get()}), std::string_view("nodes"));
  auto file = NSMutableDictionary::create();
  file->setObject(root, std::string_view("rootPatch"));
  return QCComposition::compositionWithData(
      NSPropertyListSerialization::dataFromPropertyList(file, NSPropertyListBinaryFormat_v1_0, nullptr));
}

void frames(benchmark::State& state, bool profiled, const char* shader = kShader) {
  if (*lp::backendName() == '\0') lp::installBackend(lp::headless::makeBackend());
  const int width = static_cast<int>(state.range(0));
  const int height = width * 9 / 16;
  const CGLPixelFormatAttribute attributes[] = {73, 72, 5, 0};
  CGLPixelFormatObj format = nullptr;
  GLint count = 0;
  CGLChoosePixelFormat(attributes, &format, &count);
  CGLContextObj context = nullptr;
  if (format) CGLCreateContext(format, nullptr, &context);
  CGLDestroyPixelFormat(format);
  if (!context) return state.SkipWithError("no headless GL context");
  int window = 0;
  lp::headless::setWindowPixelSize(reinterpret_cast<lp::NativeWindow*>(&window), width, height);
  lp::cgl::setDrawable(context, reinterpret_cast<lp::NativeWindow*>(&window));

  CGColorSpaceRef space = nullptr;
  if (profiled) {
    lp::headless::setSystemColorProfile(std::string("linear"), linearProfile());
    CMProfileRef profile = nullptr;
    CMGetSystemProfile(&profile);
    space = CGColorSpaceCreateWithPlatformColorSpace(profile);
    CMCloseProfile(profile);
  }
  {
    Ref<QCRenderer> renderer = QCRenderer::createWithCGLContext(context, nullptr, space, isfComposition(shader));
    if (renderer->isColorMatching() != profiled) state.SkipWithError("the pass is not as this case needs");
    double t = 0;
    renderer->renderAtTime(t, nullptr);
    glFinish();
    for (auto _ : state) {
      lp::AutoreleaseScope frame;
      renderer->renderAtTime(t += 1.0 / 60, nullptr);
      glFinish();
    }
    state.counters["megapixels"] = width * height / 1e6;
  }
  CGColorSpaceRelease(space);
  lp::headless::resetDisplayServices();
  CGLSetCurrentContext(nullptr);
  CGLDestroyContext(context);
  lp::headless::setWindowPixelSize(reinterpret_cast<lp::NativeWindow*>(&window), 0, 0);
}

void BM_FrameWithoutProfile(benchmark::State& state) { frames(state, false); }
void BM_FrameMatchedToAProfile(benchmark::State& state) { frames(state, true); }
void BM_FrameWithOneMoreTexturedPass(benchmark::State& state) { frames(state, false, kTwoPassShader); }
BENCHMARK(BM_FrameWithoutProfile)->Arg(640)->Arg(1280)->Arg(1920)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameMatchedToAProfile)->Arg(640)->Arg(1280)->Arg(1920)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithOneMoreTexturedPass)->Arg(640)->Arg(1280)->Arg(1920)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

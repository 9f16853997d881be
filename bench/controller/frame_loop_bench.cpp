// The frame loop's own cost, side by side in one run on one machine, with
// a conforming composition whose renderer draws nothing (no patches; the
// four protocol ports published without connections), so that what is
// measured is the player around the renderer.
//
//   BM_PlayerFrame               the display-link callback as a frame runs
//                                it: pool, clock, geometry, mouse, event
//                                take, render arguments, both input pushes
//                                (one under dictLock), render, flush, output
//                                fetch and swap under dictLock, the
//                                applyUpdates request
//   BM_PlayerFrameWithoutProtocol the same controller taking the other render
//                                entry: no pushes, no outputs, no request
//   BM_RendererAlone             only the render call, through the same
//                                cached implementation, on the same renderer
// Read (a) as the ratio of the first two to the third.
//
// Counter heap_allocations_per_frame (b): operator new calls made on the
// frame's own thread per frame, in steady state; C allocations (malloc in
// drivers) are not seen, and the renderer here allocates none of its own.
//
//   BM_FramePacingEveryCoreLoaded (c): 600 frames of the player on its
//                                display link at 60 Hz on the system clock,
//                                the main thread running applyUpdates as the
//                                player does, every core kept busy:
//                                median and 99th-percentile callback
//                                intervals and the refreshes missed.
//   BM_EmptyCallbackPacing       the same link and load with a callback that
//                                does nothing, as the floor.
//
// Frames of (a) and (b) run on the main thread with the link stopped, as
// notification frames do; the requests they queue are run, outside the
// timing, every 256 frames.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "bench/processors.h"
#include "controller/implementation_cache.h"
#include "controller/runner_controller.h"
#include "package/stub_keystream.h"
#include "platform/appkit/app/interface_file.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/backends/headless/headless_control.h"
#include "platform/backends/headless/headless_display_services.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_perform.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/ns_run_loop.h"
#include "platform/backends/backend.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/composer/framework_classes.h"
#include "platform/graphics/cg_display.h"
#include "platform/runtime/autorelease_pool.h"
#include "platform/runtime/runtime.h"
#include "platform/video/display_clock.h"
#include "tests/heap_count.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRefreshes = 600;
constexpr int kDrainEvery = 256;

Ref<NSObject> str(const char* s) { return NSString::create(s); }

Ref<NSDictionary> dict(std::initializer_list<std::pair<const char*, Ref<NSObject>>> pairs) {
  auto d = NSMutableDictionary::create();
  for (const auto& [key, value] : pairs) d->setObject(value, key);
  return d->copy();
}

Ref<NSDictionary> structurePort(const char* key) { return dict({{"key", str(key)}, {"type", str("structure")}}); }

void write(const fs::path& path, const NSObject* plist) {
  fs::create_directories(path.parent_path());
  Ref<NSData> data = NSPropertyListSerialization::dataFromPropertyList(plist, NSPropertyListXMLFormat_v1_0, nullptr);
  std::vector<std::uint8_t> bytes = data->vector();
  if (path.filename() == ".stub.qtz") applyStubKeystream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A player started as NSApplicationMain starts it, from a bundle in a
// temporary folder, on the headless window system with the system clock.
struct Player {
  fs::path root = fs::temp_directory_path() / ("lp-frame-bench-" + std::to_string(::getpid()));
  Ref<RunnerController> controller;

  Player() {
    // As the player's entry: the classes found by name, then the backend.
    RunnerController::classObject();
    lp::composer::registerFrameworkClasses();
    lp::installBackend(lp::headless::makeBackend());
    lp::headless::setDisplays(lp::headless::defaultDisplays());
    lp::setDisplayClock(lp::makeSystemDisplayClock());

    fs::remove_all(root);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    const fs::path contents = root / "Bench.app" / "Contents";
    write(contents / "Info.plist", dict({{"CFBundleIdentifier", str("net.morvane.bench.frame")},
                                         {"CFBundleExecutable", str("Bench")},
                                         {"NSMainNibFile", str("MainMenu")}}));
    fs::create_directories(contents / "Linux");
    std::ofstream(contents / "Linux" / "Bench");
    write(contents / "Resources" / ".stub.qtz",
          dict({{"protocols", NSArray::arrayWithObjects({str("net.morvane.LumenweaveApplication")})},
                {"rootPatch",
                 dict({{"inputs", NSArray::arrayWithObjects({structurePort("_protocolInput_NSApplication"),
                                                             structurePort("_protocolInput_NSWindow")})},
                       {"outputs", NSArray::arrayWithObjects({structurePort("_protocolOutput_NSWindow"),
                                                              structurePort("_protocolOutput_NSApplication")})}})}}));
    NSBundle::setMainBundlePathForTesting((root / "Bench.app").string());

    auto file = lp::buildInterface(dict({{"object", dict({{"class", str("RunnerController")}})}}));
    if (!file) {
      std::fprintf(stderr, "frame bench: %s\n", file.error().c_str());
      std::exit(1);
    }
    controller = Ref<RunnerController>(dynamic_cast<RunnerController*>(file->object.get()));
    {
      lp::AutoreleaseScope scope;
      lp::rt::msgSend<void>(controller, LP_SEL("awakeFromNib"));
    }
    if (!controller->renderer) std::exit(1);
    // The window's activation arrives first, with its notification frames.
    lp::headless::deliverPendingEvents();
    for (int i = 0; i < 3; ++i) NSRunLoop::mainRunLoop()->runOnce(0);
    CVDisplayLinkStop(controller->displayLink);
  }
  ~Player() {
    controller = nullptr;
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Player& player() {
  static Player p;
  return p;
}

// Runs the requests the frames queued (and any window event, whose
// handler restarts the link), then keeps the link stopped for frames on
// this thread.
void drainRequests() {
  for (int i = 0; i < 2; ++i) NSRunLoop::mainRunLoop()->runOnce(0);
  CVDisplayLinkStop(player().controller->displayLink);
}

CVTimeStamp stampAt(std::int64_t frame) {
  CVTimeStamp t{};
  t.videoTimeScale = kLPVideoTimeScale;
  t.videoTime = frame * 16666667;
  t.flags = kCVTimeStampVideoTimeValid;
  return t;
}

template <class Frame>
void measure(benchmark::State& state, Frame frame) {
  RunnerController* c = player().controller;
  std::int64_t n = 0;
  for (int i = 0; i < kDrainEvery; ++i) frame(c, n++);  // steady state first
  drainRequests();
  std::uint64_t counted = 0, frames = 0;
  for (auto _ : state) {
    lp::test::countHeapAllocationsHere(true);
    const std::uint64_t before = lp::test::heapAllocationsCounted();
    frame(c, n++);
    counted += lp::test::heapAllocationsCounted() - before;
    lp::test::countHeapAllocationsHere(false);
    ++frames;
    if (n % kDrainEvery == 0) {
      state.PauseTiming();
      drainRequests();
      state.ResumeTiming();
    }
  }
  drainRequests();
  state.counters["heap_allocations_per_frame"] = static_cast<double>(counted) / static_cast<double>(frames);
}

void playerFrame(RunnerController* c, std::int64_t n) {
  const CVTimeStamp t = stampAt(n);
  RunnerDisplayLinkCallback(c->displayLink, nullptr, &t, 0, nullptr, c);
}

void BM_PlayerFrame(benchmark::State& state) {
  lp::controller::resolveRenderEntry(player().controller, true);
  measure(state, playerFrame);
}

void BM_PlayerFrameWithoutProtocol(benchmark::State& state) {
  lp::controller::resolveRenderEntry(player().controller, false);
  measure(state, playerFrame);
  lp::controller::resolveRenderEntry(player().controller, true);
}

// The frame without presenting: the cached flush does nothing, so what
// is left is the player's own work around a renderer that draws nothing.
void skipFlush(id, SEL) {}

void BM_PlayerFrameWithoutPresenting(benchmark::State& state) {
  lp::controller::ImplementationCache& cache = lp::controller::implementationCache();
  const auto flush = cache.bufferFlush;
  cache.bufferFlush = &skipFlush;
  lp::controller::resolveRenderEntry(player().controller, true);
  measure(state, playerFrame);
  cache.bufferFlush = flush;
}

void BM_PlayerFrameWithoutProtocolOrPresenting(benchmark::State& state) {
  lp::controller::ImplementationCache& cache = lp::controller::implementationCache();
  const auto flush = cache.bufferFlush;
  cache.bufferFlush = &skipFlush;
  lp::controller::resolveRenderEntry(player().controller, false);
  measure(state, playerFrame);
  lp::controller::resolveRenderEntry(player().controller, true);
  cache.bufferFlush = flush;
}

// Where a conforming frame's allocations come from: the renderer's
// snapshots of the two input dictionaries, and the applyUpdates request.
void BM_InputPushesAlone(benchmark::State& state) {
  const lp::controller::ImplementationCache& cache = lp::controller::implementationCache();
  measure(state, [&](RunnerController* c, std::int64_t) {
    cache.inputWrite(c->renderer, cache.setValueForInputKey, c->_appDictInput, LP_STR("_protocolInput_NSApplication"));
    cache.inputWrite(c->renderer, cache.setValueForInputKey, c->_winDictInput, LP_STR("_protocolInput_NSWindow"));
  });
}

void BM_ApplyUpdatesRequestAlone(benchmark::State& state) {
  const lp::controller::ImplementationCache& cache = lp::controller::implementationCache();
  measure(state, [&](RunnerController* c, std::int64_t) {
    lp::performSelectorOnThread(c, LP_SEL("applyUpdates"), cache.mainThread, nullptr, NO);
  });
}

void BM_FlushAlone(benchmark::State& state) {
  const lp::controller::ImplementationCache& cache = lp::controller::implementationCache();
  measure(state, [&](RunnerController* c, std::int64_t) { cache.bufferFlush(c->glContext, cache.flushBuffer); });
}

void BM_RendererAlone(benchmark::State& state) {
  const lp::controller::ImplementationCache& cache = lp::controller::implementationCache();
  measure(state, [&](RunnerController* c, std::int64_t n) {
    cache.renderCall(c->renderer, cache.renderAtTimeArguments, static_cast<double>(n) / 60.0, c->args);
  });
}

// --- Pacing on the link's thread ----------------------------------------------------

struct Recording {
  RunnerController* controller = nullptr;  // nil: the empty callback
  std::vector<std::uint64_t> wokeAt;
  std::vector<std::uint64_t> gridTime;
  std::mutex mutex;
  std::condition_variable done;
  bool full = false;
};

CVReturn recordingCallback(CVDisplayLinkRef link, const CVTimeStamp* now, const CVTimeStamp* out, CVOptionFlags in,
                           CVOptionFlags* flagsOut, void* context) {
  const std::uint64_t woke = CVGetCurrentHostTime();
  auto& r = *static_cast<Recording*>(context);
  if (r.controller) RunnerDisplayLinkCallback(link, now, out, in, flagsOut, r.controller);
  std::lock_guard lock(r.mutex);
  if (r.wokeAt.size() < kRefreshes) {
    r.wokeAt.push_back(woke);
    r.gridTime.push_back(now->hostTime);
    if (r.wokeAt.size() == kRefreshes) {
      r.full = true;
      r.done.notify_all();
    }
  }
  return kCVReturnSuccess;
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

void pace(benchmark::State& state, bool playing) {
  RunnerController* c = player().controller;
  // One spinning thread per processor, none of them pinned and neither is
  // the link: the link's thread shares every core with the load, as on a
  // busy machine.
  const unsigned cores = lp::bench::processorsToUse();
  std::atomic<bool> stopLoad{false};
  std::vector<std::thread> load;
  for (unsigned core = 0; core < cores; ++core) {
    load.emplace_back([&stopLoad] {
      volatile std::uint64_t spin = 0;
      while (!stopLoad.load(std::memory_order_relaxed)) spin = spin + 1;
    });
  }

  for (auto _ : state) {
    Recording r;
    r.controller = playing ? c : nullptr;
    r.wokeAt.reserve(kRefreshes);
    r.gridTime.reserve(kRefreshes);
    CVDisplayLinkSetOutputCallback(c->displayLink, &recordingCallback, &r);
    CVDisplayLinkStart(c->displayLink);
    // The main thread runs applyUpdates as the frames ask for it.
    for (;;) {
      {
        std::lock_guard lock(r.mutex);
        if (r.full) break;
      }
      NSRunLoop::mainRunLoop()->runOnce(0.005);
    }
    CVDisplayLinkStop(c->displayLink);
    CVDisplayLinkSetOutputCallback(c->displayLink, &RunnerDisplayLinkCallback, c);
    drainRequests();

    const double period = static_cast<double>(CVDisplayLinkGetNominalOutputVideoRefreshPeriod(c->displayLink));
    std::vector<double> intervals;
    double missed = 0;
    for (std::size_t i = 1; i < r.wokeAt.size(); ++i) {
      intervals.push_back(static_cast<double>(r.wokeAt[i] - r.wokeAt[i - 1]) / 1e6);
      missed += std::max(0.0, std::round(static_cast<double>(r.gridTime[i] - r.gridTime[i - 1]) / period) - 1.0);
    }
    state.counters["median_interval_ms"] = percentile(intervals, 0.5);
    state.counters["p99_interval_ms"] = percentile(intervals, 0.99);
    state.counters["missed_refreshes"] = missed;
  }

  stopLoad = true;
  for (auto& thread : load) thread.join();
  state.counters["busy_threads"] = static_cast<double>(load.size());
}

void BM_FramePacingEveryCoreLoaded(benchmark::State& state) { pace(state, true); }
void BM_EmptyCallbackPacing(benchmark::State& state) { pace(state, false); }

BENCHMARK(BM_PlayerFrame);
BENCHMARK(BM_PlayerFrameWithoutProtocol);
BENCHMARK(BM_PlayerFrameWithoutPresenting);
BENCHMARK(BM_PlayerFrameWithoutProtocolOrPresenting);
BENCHMARK(BM_RendererAlone);
BENCHMARK(BM_FlushAlone);
BENCHMARK(BM_InputPushesAlone);
BENCHMARK(BM_ApplyUpdatesRequestAlone);
BENCHMARK(BM_FramePacingEveryCoreLoaded)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmptyCallbackPacing)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

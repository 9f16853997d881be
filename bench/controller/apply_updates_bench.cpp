// applyUpdates runs once per displayed frame on the main thread. Its cost
// with a typical window output (every key present, nothing changing, in
// objects other than the ones the window holds, as a composition hands
// them over) is set against its cost with empty outputs, side by side in
// one run; read the ratio, not the times.
//
// Counter (per run):
//   window_system_calls  setter calls that reached the window system during
//                        the timed loop; 0 when every unchanged setter stops
//                        at the window's own comparison
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "controller/implementation_cache.h"
#include "controller/runner_controller.h"
#include "package/protocol_keys.h"
#include "platform/appkit/media/ns_color.h"
#include "platform/appkit/windows/ns_panel.h"
#include "platform/backends/headless/headless_control.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_user_defaults.h"
#include "platform/backends/backend.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/runtime/autorelease_pool.h"
#include "views/runner_view.h"
#include "views/runner_window.h"

namespace {

namespace keys = lp::protocol;

Ref<NSObject> num(double v) { return NSNumber::numberWithDouble(v); }
Ref<NSObject> flag(bool v) { return NSNumber::numberWithBool(v); }

Ref<NSDictionary> dict(std::initializer_list<std::pair<NSString*, Ref<NSObject>>> pairs) {
  auto d = NSMutableDictionary::create();
  for (const auto& [key, value] : pairs) d->setObject(value, key);
  return d->copy();
}

// A bordered 640 x 360 window at (100, 100) with its panel, the way
// start-up leaves them, and the window output that asks for exactly that.
struct Player {
  Ref<RunnerController> controller;

  Player() {
    lp::installBackend(lp::headless::makeBackend());
    lp::controller::fillWindowLevelTable();
    lp::controller::measureTitleBarHeight();
    controller = makeRef<RunnerController>();
    RunnerController& c = *controller;
    c._bordered = true;
    c._prefs = NSUserDefaults::standardUserDefaults()->dictionaryRepresentation();
    c.runnerView = RunnerView::create();
    c.appWindow = RunnerWindow::create(NSMakeRect(100, 100, 640, 360), NSTitledWindowMask, NSBackingStoreBuffered, NO);
    c.appWindow->setContentView(c.runnerView);
    c.appWindow->setTitle(NSString::create("Steered"));
    c.appWindow->setBackgroundColor(NSColor::colorWithCalibratedRed(0.25, 0.5, 0.75, 1));
    c.appWindow->orderFront(nullptr);
    c.parameterWindow = NSPanel::create(NSMakeRect(0, 0, 300, 400), NSTitledWindowMask | NSUtilityWindowMask,
                                        NSBackingStoreBuffered, NO);
    c.parameterWindow->setTitle(NSString::create("Knobs"));
    c.parameterWindow->setLevel(c.appWindow->level() + 1);
  }

  static Ref<NSDictionary> typicalWindowOutput() {
    return dict({{keys::windowLevel(), num(1)},
                 {keys::windowFullscreen(), flag(false)},
                 {keys::windowFrame(), dict({{keys::frameX(), num(100)},
                                             {keys::frameY(), num(100)},
                                             {keys::frameW(), num(640)},
                                             {keys::frameH(), num(360)},
                                             {keys::frameAnimate(), flag(false)}})},
                 {keys::parametersWindowVisible(), flag(false)},
                 {keys::parametersWindowTitle(), NSString::create("Knobs")},
                 {keys::windowTitle(), NSString::create("Steered")},
                 {keys::windowHasShadow(), flag(true)},
                 {keys::windowOpaque(), flag(true)},
                 {keys::windowBackgroundColor(), NSColor::colorWithCalibratedRed(0.25, 0.5, 0.75, 1)},
                 {keys::windowIgnoresMouseEvents(), flag(false)}});
  }

  // What the frame loop stores; the controller keeps one reference each.
  void setOutputs(NSDictionary* window, NSDictionary* application) {
    controller->outputSwap.store(window, application);
  }

  std::uint64_t windowSystemCalls() const {
    std::uint64_t calls = 0;
    for (NSWindow* w : {static_cast<NSWindow*>(controller->appWindow.get()), controller->parameterWindow.get()}) {
      if (const auto state = lp::headless::windowState(w)) calls += state->setterCalls;
    }
    return calls;
  }
};

Player& player() {
  static Player p;
  return p;
}

void run(benchmark::State& state, NSDictionary* window, NSDictionary* application) {
  Player& p = player();
  p.setOutputs(window, application);
  lp::AutoreleaseScope scope;
  p.controller->applyUpdates();  // the first call may still change something
  const std::uint64_t before = p.windowSystemCalls();
  for (auto _ : state) p.controller->applyUpdates();
  state.counters["window_system_calls"] = static_cast<double>(p.windowSystemCalls() - before);
  p.setOutputs(nullptr, nullptr);
}

void BM_ApplyUpdatesEmptyOutputs(benchmark::State& state) { run(state, nullptr, nullptr); }
BENCHMARK(BM_ApplyUpdatesEmptyOutputs);

void BM_ApplyUpdatesTypicalWindowOutput(benchmark::State& state) { run(state, Player::typicalWindowOutput(), nullptr); }
BENCHMARK(BM_ApplyUpdatesTypicalWindowOutput);

// With an application output too: the cursor left shown and preferences
// that equal the snapshot, so nothing is written.
void BM_ApplyUpdatesTypicalWindowAndApplicationOutput(benchmark::State& state) {
  // Registered, so that nothing is written to the user's own defaults.
  NSUserDefaults::standardUserDefaults()->registerDefaults(dict({{LP_STR("highScore"), num(120)}}));
  player().controller->_prefs = NSUserDefaults::standardUserDefaults()->dictionaryRepresentation();
  const Ref<NSDictionary> application = dict({{keys::applicationPreferences(), dict({{LP_STR("highScore"), num(120)}})},
                                              {keys::applicationShouldTerminate(), flag(false)},
                                              {keys::hideMouse(), flag(false)}});
  run(state, Player::typicalWindowOutput(), application);
}
BENCHMARK(BM_ApplyUpdatesTypicalWindowAndApplicationOutput);

}  // namespace

BENCHMARK_MAIN();

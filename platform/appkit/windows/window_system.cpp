#include "platform/appkit/windows/window_system.h"

#include <atomic>

#include "platform/runtime/lp_assert.h"

namespace lp {

namespace {
// Read on any thread (the pointer's location); written by the installer
// before windows exist.
std::atomic<WindowSystem*> gWindowSystem{nullptr};
}  // namespace

NativeWindow::~NativeWindow() = default;
WindowEventSink::~WindowEventSink() = default;
WindowPainter::~WindowPainter() = default;
WindowSystem::~WindowSystem() = default;

WindowSystem& windowSystem() {
  WindowSystem* ws = gWindowSystem.load(std::memory_order_acquire);
  LP_ASSERT(ws, "no backend is installed (lp::installBackend)");
  return *ws;
}

void setWindowSystem(std::unique_ptr<WindowSystem> system) {
  // Kept for the life of the process: the previous one is destroyed only
  // when replaced, and never at exit, where other threads may still ask it.
  delete gWindowSystem.exchange(system.release(), std::memory_order_acq_rel);
}

}  // namespace lp

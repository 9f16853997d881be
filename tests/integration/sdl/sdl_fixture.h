// The fixture of the SDL backend's integration tests: a private X session
// (Xvfb and openbox) per test process, the SDL backend installed on it,
// and a sink that records what the window system reports.
//
// ctest runs every test case in a process of its own, so each case gets a
// fresh server; the suites that need another screen layout say so in
// their SetUpTestSuite.
#pragma once

#include "platform/appkit/windows/window_system.h"
#include "platform/backends/sdl/sdl_test_hooks.h"
#include "platform/backends/backend.h"
#include "platform/backends/sdl/sdl_backend.h"
#include "tests/integration/sdl/x_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lp::test {

class RecordingSink final : public WindowEventSink {
 public:
  void handleWindowSystemEvent(const WindowSystemEvent& event) override { events.push_back(event); }

  template <typename T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& e : events) {
      if (const T* t = std::get_if<T>(&e)) {
        out.push_back(*t);
      }
    }
    return out;
  }

  std::vector<InputEvent> inputs(NSEventType type) const {
    std::vector<InputEvent> out;
    for (const InputEvent& e : all<InputEvent>()) {
      if (e.type == type) {
        out.push_back(e);
      }
    }
    return out;
  }

  std::vector<WindowSystemEvent> events;
};

class SdlBackendTest : public ::testing::Test {
 protected:
  // Starts the X session with `screens` and installs the backend on it,
  // once per process; `prepare` runs in between, on the bare server.
  // Without `windowManager` no openbox runs.
  // Later calls keep the first session.
  static void startBackend(std::vector<std::string> screens = {"1280x800x24"},
                           const std::function<void()>& prepare = {}, bool windowManager = true,
                           XServerKind kind = XServerKind::Xvfb, const std::string& manager = "openbox") {
    static std::unique_ptr<XSession> session;
    if (session != nullptr) {
      return;
    }
    session = std::make_unique<XSession>(std::move(screens), windowManager, kind, manager);
    skipReason() = session->ok() ? "" : session->error();
    if (!session->ok()) {
      return;
    }
    if (prepare) {
      prepare();
    }
    installBackend(sdl::makeBackend());
    windowSystem().setEventSink(&sink());
  }

  static void SetUpTestSuite() { startBackend(); }

  void SetUp() override {
    if (!skipReason().empty()) {
      GTEST_SKIP() << skipReason();
    }
    sink().events.clear();
  }

  void TearDown() override {
    for (NativeWindow* w : windows_) {
      windowSystem().destroyWindow(w);
    }
    windows_.clear();
    pump(0.05);
  }

  static std::string& skipReason() {
    static std::string reason = "the X session did not start";
    return reason;
  }

  static RecordingSink& sink() {
    static RecordingSink instance;
    return instance;
  }

  static WindowSystem& ws() { return windowSystem(); }

  NativeWindow* makeWindow(NSRect frame, NSUInteger styleMask, std::string title = "test window",
                           NativeWindowKind kind = NativeWindowKind::Normal) {
    NativeWindowSpec windowSpec;
    windowSpec.frame = frame;
    windowSpec.styleMask = styleMask;
    windowSpec.kind = kind;
    windowSpec.title = std::move(title);
    NativeWindow* w = ws().createWindow(windowSpec);
    windows_.push_back(w);
    return w;
  }

  // Shown and ready for the tools: mapped, placed, and viewable.
  NativeWindow* showWindow(NSRect frame, NSUInteger styleMask, std::string title = "test window",
                           NativeWindowKind kind = NativeWindowKind::Normal) {
    NativeWindow* w = makeWindow(frame, styleMask, std::move(title), kind);
    ws().orderFront(w);
    pump(0.1);
    return w;
  }

  void forget(NativeWindow* w) { windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end()); }

  static unsigned long xid(NativeWindow* w) { return static_cast<unsigned long>(sdl::x11WindowId(w)); }

  // Turns the run loop's side of the window system for `seconds`, or
  // until `done` holds (then returns true).
  static bool pump(double seconds, const std::function<bool()>& done = {}) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
      ws().waitForEvents(0.01);
      ws().dispatchEvents();
      if (done && done()) {
        return true;
      }
      if (std::chrono::steady_clock::now() >= until) {
        return false;
      }
    }
  }

  // Runs a shell command of the test's own (xdotool and friends), then
  // pumps until `done` or 10 seconds.
  static bool runAndPump(const std::string& command, const std::function<bool()>& done) {
    run(command);
    return pump(10.0, done);
  }

  // The platform's y-up point of an X root position on the first screen.
  static NSPoint platformPoint(int x, int y, int screenHeight = 800) {
    return NSPoint{static_cast<double>(x), static_cast<double>(screenHeight - y)};
  }

 private:
  std::vector<NativeWindow*> windows_;
};

}  // namespace lp::test

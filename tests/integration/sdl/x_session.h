// A private X session for integration tests: an X server on a free
// display number with the screens a test asks for (Xvfb, or Xorg's dummy
// driver where a test changes modes), and openbox, another window manager
// or none managing it. The session sets DISPLAY for this process (and so
// for the tools the tests run), and stops both programs when it goes.
//
// The tests talk to the server only through its command-line tools
// (xprop, xwininfo, xdotool, wmctrl, xrandr, xwd) and the drag source
// lp_xdnd_source: nothing here includes X11.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lp::test {

// Xvfb cannot change its screens' modes; Xorg's dummy driver can (its
// screen takes "WxH" modes, the first one current).
enum class XServerKind { Xvfb, DummyXorg };

class XSession {
 public:
  // Starts Xvfb with `screens` (each "WxHxD", one X screen each) or
  // Xorg's dummy driver with one screen whose modes `screens` lists
  // ("WxH"), and, when `windowManager`, the window manager `manager`
  // ("openbox" or "fluxbox"); waits until both are ready. On failure
  // `error()` says why (a test then skips).
  XSession(std::vector<std::string> screens, bool windowManager = true, XServerKind kind = XServerKind::Xvfb,
           std::string manager = "openbox");
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }

 private:
  void start(const std::vector<std::string>& screens, bool windowManager, XServerKind kind, const std::string& manager);
  std::vector<std::string> serverArguments(const std::vector<std::string>& screens, XServerKind kind);
  std::string error_;
  std::string display_;
  pid_t xvfb_ = -1;
  std::string configPath_;
  std::string managerHome_;  // a home of its own for a manager that writes one
  pid_t openbox_ = -1;
};

// Whether a program is on PATH.
bool haveProgram(const std::string& name);

// Runs `command` through sh with this process's DISPLAY; its standard
// output. Test code only: the commands are the test's own.
std::string run(const std::string& command);

// Polls `condition` every few milliseconds until it holds or `seconds`
// pass; whether it held.
template <typename F>
bool pollUntil(double seconds, F&& condition);

// The value of one property of an X window as xprop prints it after "=",
// or "" when the window has none.
std::string xprop(unsigned long window, const std::string& property);

// A window's content rectangle in root coordinates, from xwininfo.
struct XGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};
std::optional<XGeometry> xwininfo(unsigned long window);

// A screenshot of the root window: width, height and RGB bytes.
struct Screenshot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  // The colour at (x, y) from the top-left corner.
  std::uint32_t pixel(int x, int y) const;
};
// From `xwd -root | convert`. Nothing when either tool fails.
std::optional<Screenshot> screenshot();

}  // namespace lp::test

#include <chrono>
#include <thread>

template <typename F>
bool lp::test::pollUntil(double seconds, F&& condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// What integration tests may ask the SDL backend about its windows, to
// find them with the X server's own tools. No SDL or X11 types here.
#pragma once

#include <cstdint>

namespace lp {
struct NativeWindow;
}

namespace lp::sdl {

// The X11 window id of a window of the SDL backend (0 off X11 or for a
// window that only records). Main thread.
std::uint64_t x11WindowId(const NativeWindow* window);

// Queues a touch as a touch screen's driver would report it: `finger` of
// one touch device at (x, y), fractions of the window's content from its
// top-left corner. X servers without touch devices (Xvfb) cannot make
// one. Main thread; the next dispatch translates it.
enum class FingerPhase { Down, Motion, Up };
void pushFingerEvent(const NativeWindow* window, FingerPhase phase, int finger, double x, double y);

}  // namespace lp::sdl

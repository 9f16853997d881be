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

} // namespace lp::sdl

// The SDL backend's entry in the backend table (sdl_backend.cpp lists what
// each of its services supports).
#pragma once

namespace lp {
struct Backend;
}

namespace lp::sdl {

// The table's make function: starts the SDL session on the main thread
// and answers the four services over it.
Backend makeBackend();

}  // namespace lp::sdl

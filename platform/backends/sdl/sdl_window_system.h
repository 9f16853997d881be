// The SDL backend's window system (see sdl_window_system.cpp's head for
// what it supports and what it cannot do). Needs the backend's session.
#pragma once

#include "platform/appkit/windows/window_system.h"

#include <memory>

namespace lp::sdl {

std::unique_ptr<WindowSystem> make_sdl_window_system();

}  // namespace lp::sdl

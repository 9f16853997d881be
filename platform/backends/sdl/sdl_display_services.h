// The SDL backend's display services (see sdl_display_services.cpp's head
// for what they support). Need the backend's session to be installed.
#pragma once

#include "platform/graphics/display_services.h"

#include <memory>

namespace lp::sdl {

std::unique_ptr<DisplayServices> make_sdl_display_services();

}  // namespace lp::sdl

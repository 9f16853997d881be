// The SDL backend's GL service (see sdl_gl_service.cpp's head for what it
// supports). Needs the backend's session (sdl_session.h) to be installed.
#pragma once

#include "platform/graphics/gl_service.h"

#include <memory>

namespace lp::sdl {

std::unique_ptr<GLService> make_sdl_gl_service();

}  // namespace lp::sdl

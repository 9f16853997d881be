// The headless backend: the test double of the platform layer. Its
// services are real simulations with state a test can script and read:
//   display services  headless_display_services.h
//   GL service        headless_gl_service.h (real Mesa GL through EGL, offscreen)
//   display clock     headless_display_clock.h (virtual time, stepped by tests)
//   window system     headless_window_system.cpp (scripted screens, pointer,
//                     focus and events; recorded window state)
// Its entry in the backend table is "headless"; the unit tests' main
// installs it.
#pragma once

#include "platform/appkit/windows/window_system.h"
#include "platform/graphics/display_services.h"
#include "platform/graphics/gl_service.h"
#include "platform/video/display_clock.h"

#include <memory>

namespace lp {
struct Backend;
}

namespace lp::headless {

// The table's make function: the four headless services.
Backend makeBackend();

// Asserts that the headless backend is installed (a test helper called
// under another backend, or before any, is a mistake). Any thread.
void requireHeadlessBackend();

// The factories makeBackend uses; each remembers the object it made for
// the helpers of its header.
std::unique_ptr<WindowSystem> makeHeadlessWindowSystem();
std::unique_ptr<DisplayServices> makeHeadlessDisplayServices();
std::unique_ptr<GLService> makeHeadlessGLService();
std::unique_ptr<DisplayClock> makeHeadlessDisplayClock();

}  // namespace lp::headless

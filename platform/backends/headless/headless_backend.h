// The headless backend: the test double of the platform layer. Its
// services are real simulations with state a test can script and read:
//   display services  headless_display_services.h
//   GL service        headless_gl_service.h (real Mesa GL through EGL, offscreen)
//   display clock     headless_display_clock.h (virtual time, stepped by tests)
// The window system half registers itself under the same name from its own
// files. Chosen by LUMENPLAY_BACKEND=headless (ctest sets it for unit tests).
#pragma once

#include "platform/graphics/display_services.h"
#include "platform/graphics/gl_service.h"
#include "platform/video/display_clock.h"

#include <memory>

namespace lp::headless {

// Installs the backend if nothing is installed yet, and asserts that the
// headless one is (a test helper called under another backend is a
// mistake). Any thread.
void requireHeadlessBackend();

// The factories the installer uses; each remembers the object it made for
// the helpers of its header.
std::unique_ptr<DisplayServices> makeHeadlessDisplayServices();
std::unique_ptr<GLService> makeHeadlessGLService();
std::unique_ptr<DisplayClock> makeHeadlessDisplayClock();

} // namespace lp::headless

// The headless backend's entry in the backend table.
#include "platform/backends/headless/headless_backend.h"

#include "platform/backends/backend.h"
#include "platform/runtime/lp_assert.h"

#include <cstring>

namespace lp::headless {

Backend makeBackend() {
  Backend backend;
  backend.name = "headless";
  backend.windowSystem = makeHeadlessWindowSystem();
  backend.displayServices = makeHeadlessDisplayServices();
  backend.glService = makeHeadlessGLService();
  backend.displayClock = makeHeadlessDisplayClock();
  return backend;
}

void requireHeadlessBackend() {
  LP_ASSERT(std::strcmp(backendName(), "headless") == 0,
            "a headless test helper was called while the headless backend is not installed");
}

}  // namespace lp::headless

// Registers the headless backend's graphics and video services.
#include "platform/backends/headless/headless_backend.h"

#include "platform/graphics/backend_registry.h"
#include "platform/runtime/lp_assert.h"

#include <cstring>

namespace lp::headless {
namespace {

void installGraphicsAndVideo()
{
    setDisplayServices(makeHeadlessDisplayServices());
    setGLService(makeHeadlessGLService());
    setDisplayClock(makeHeadlessDisplayClock());
}

const BackendRegistrar registrar("headless", &installGraphicsAndVideo);

} // namespace

void requireHeadlessBackend()
{
    ensureBackendInstalled();
    LP_ASSERT(std::strcmp(backendName(), "headless") == 0,
              "a headless test helper was called while another backend is installed");
}

} // namespace lp::headless

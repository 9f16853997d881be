// The service objects the installed backend gave. Each is set once, by
// lp::installBackend (platform/backends/backend.h), and lives until the
// process ends; readers see it through an atomic pointer without a lock.
#include "platform/graphics/display_services.h"
#include "platform/graphics/gl_service.h"
#include "platform/runtime/lp_assert.h"

#include <atomic>

namespace lp {
namespace {

std::atomic<DisplayServices*> installedDisplayServices{nullptr};
std::atomic<GLService*> installedGLService{nullptr};

template <typename T>
T& installed(std::atomic<T*>& slot, const char* message) {
  T* service = slot.load(std::memory_order_acquire);
  LP_ASSERT(service != nullptr, message);
  return *service;
}

template <typename T>
void install(std::atomic<T*>& slot, std::unique_ptr<T> service) {
  delete slot.exchange(service.release(), std::memory_order_acq_rel);
}

}  // namespace

DisplayServices::~DisplayServices() = default;
GLPixelFormat::~GLPixelFormat() = default;
GLContext::~GLContext() = default;
GLService::~GLService() = default;

DisplayServices& displayServices() {
  return installed(installedDisplayServices, "no backend is installed (lp::installBackend)");
}

void setDisplayServices(std::unique_ptr<DisplayServices> services) {
  install(installedDisplayServices, std::move(services));
}

GLService& glService() { return installed(installedGLService, "no backend is installed (lp::installBackend)"); }

void setGLService(std::unique_ptr<GLService> service) { install(installedGLService, std::move(service)); }

}  // namespace lp

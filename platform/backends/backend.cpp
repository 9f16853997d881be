#include "platform/backends/backend.h"

#include "platform/backends/headless/headless_backend.h"
#include "platform/backends/sdl/sdl_backend.h"
#include "platform/backends/sdl_audio_capture.h"
#include "platform/runtime/lp_assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lp {
namespace {

constexpr BackendEntry kBackends[] = {
    {"sdl", &sdl::makeBackend},
    {"headless", &headless::makeBackend},
};

// Written once by installBackend; read on any thread.
std::atomic<const char*> gInstalledName{""};

}  // namespace

std::span<const BackendEntry> backendTable() { return kBackends; }

BackendChoice chooseBackend(const char* requested) {
  const BackendEntry* fallback = &kBackends[0];
  if (requested == nullptr || *requested == '\0') return {fallback, ""};
  for (const BackendEntry& entry : kBackends) {
    if (std::strcmp(entry.name, requested) == 0) return {&entry, ""};
  }
  return {fallback, std::string("Lumenplay: unknown backend \"") + requested + "\" in LUMENPLAY_BACKEND, using \"" +
                        fallback->name + "\""};
}

void installBackend(Backend backend) {
  LP_ASSERT(backend.windowSystem && backend.displayServices && backend.glService && backend.displayClock,
            "a backend serves all four services");
  const char* expected = "";
  const bool first = gInstalledName.compare_exchange_strong(expected, backend.name);
  LP_ASSERT(first, "a backend is installed once per process");
  setDisplayServices(std::move(backend.displayServices));
  setGLService(std::move(backend.glService));
  setDisplayClock(std::move(backend.displayClock));
  setWindowSystem(std::move(backend.windowSystem));
  setAudioCaptureService(makeSdlAudioCapture());
}

void installBackendFromEnvironment() {
  const BackendChoice choice = chooseBackend(std::getenv("LUMENPLAY_BACKEND"));
  if (!choice.complaint.empty()) std::fprintf(stderr, "%s\n", choice.complaint.c_str());
  installBackend(choice.entry->make());
}

const char* backendName() { return gInstalledName.load(); }

}  // namespace lp

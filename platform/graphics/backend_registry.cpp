#include "platform/graphics/backend_registry.h"

#include "platform/runtime/lp_assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace lp {
namespace {

struct Entry {
    const char* name;
    void (*install)();
};

// Registrars run from static initialisers in other translation units, so the
// list is made on first use rather than at a fixed point of start-up.
std::vector<Entry>& entries()
{
    static std::vector<Entry> list;
    return list;
}

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

const Entry* find(const char* name, void (*install)() = nullptr)
{
    for (const Entry& entry : entries()) {
        if (std::strcmp(entry.name, name) == 0 && (install == nullptr || entry.install == install)) {
            return &entry;
        }
    }
    return nullptr;
}

std::once_flag installOnce;
std::atomic<const char*> installedName{""};

void installChosenBackend()
{
    const Entry* chosen = nullptr;
    std::vector<void (*)()> installers;
    {
        std::lock_guard lock(registryMutex());
        LP_ASSERT(!entries().empty(), "no backend is registered: link lp_backends whole (lp_link_whole)");
        const Entry* fallback = find("sdl");
        if (fallback == nullptr) {
            fallback = find("headless");
        }
        if (fallback == nullptr) {
            fallback = &entries().front();
        }
        const char* wanted = std::getenv("LUMENPLAY_BACKEND");
        if (wanted != nullptr && *wanted != '\0') {
            chosen = find(wanted);
            if (chosen == nullptr) {
                std::fprintf(stderr, "Lumenplay: unknown backend \"%s\" in LUMENPLAY_BACKEND, using \"%s\"\n", wanted,
                             fallback->name);
            }
        }
        if (chosen == nullptr) {
            chosen = fallback;
        }
        for (const Entry& entry : entries()) {
            if (std::strcmp(entry.name, chosen->name) == 0) {
                installers.push_back(entry.install);
            }
        }
    }
    // The name is known before the installers run, so that they (and what
    // they call) can already ask which backend they serve.
    installedName.store(chosen->name);
    for (auto install : installers) {
        install();
    }
}

} // namespace

void registerBackendInstaller(const char* name, void (*install)())
{
    LP_ASSERT(name != nullptr && install != nullptr, "a backend needs a name and an installer");
    std::lock_guard lock(registryMutex());
    if (find(name, install) == nullptr) {
        entries().push_back(Entry{name, install});
    }
}

void ensureBackendInstalled()
{
    std::call_once(installOnce, installChosenBackend);
}

const char* backendName()
{
    return installedName.load();
}

bool isBackendRegistered(const char* name)
{
    std::lock_guard lock(registryMutex());
    return name != nullptr && find(name) != nullptr;
}

} // namespace lp

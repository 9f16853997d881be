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

// With the registry's mutex held.
const Entry* choose(const char* requested, std::string* complaint)
{
    if (complaint != nullptr) {
        complaint->clear();
    }
    if (entries().empty()) {
        return nullptr;
    }
    const Entry* fallback = find("sdl");
    if (fallback == nullptr) {
        fallback = find("headless");
    }
    if (fallback == nullptr) {
        fallback = &entries().front();
    }
    if (requested == nullptr || *requested == '\0') {
        return fallback;
    }
    if (const Entry* chosen = find(requested)) {
        return chosen;
    }
    if (complaint != nullptr) {
        *complaint = std::string("Lumenplay: unknown backend \"") + requested + "\" in LUMENPLAY_BACKEND, using \"" +
                     fallback->name + "\"";
    }
    return fallback;
}

void installChosenBackend()
{
    std::vector<void (*)()> installers;
    const char* name = nullptr;
    {
        std::lock_guard lock(registryMutex());
        std::string complaint;
        const Entry* chosen = choose(std::getenv("LUMENPLAY_BACKEND"), &complaint);
        LP_ASSERT(chosen != nullptr, "no backend is registered: link lp_backends whole (lp_link_whole)");
        if (!complaint.empty()) {
            std::fprintf(stderr, "%s\n", complaint.c_str());
        }
        name = chosen->name;
        for (const Entry& entry : entries()) {
            if (std::strcmp(entry.name, name) == 0) {
                installers.push_back(entry.install);
            }
        }
    }
    // The name is known before the installers run, so that they (and what
    // they call) can already ask which backend they serve.
    installedName.store(name);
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

const char* chooseBackend(const char* requested, std::string* complaint)
{
    std::lock_guard lock(registryMutex());
    const Entry* chosen = choose(requested, complaint);
    return chosen != nullptr ? chosen->name : nullptr;
}

bool isBackendRegistered(const char* name)
{
    std::lock_guard lock(registryMutex());
    return name != nullptr && find(name) != nullptr;
}

} // namespace lp

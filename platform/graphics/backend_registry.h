// The backend registry: which backend serves the platform layer.
//
// A backend (platform/backends/<name>/) is a set of service implementations
// (display services, the GL service, the display clock, the window system)
// installed together by one installer function. Each backend registers its
// installer from a static registrar in its own files; the program chooses
// once, at start-up, by the environment variable LUMENPLAY_BACKEND ("sdl",
// "headless"). Unset, it takes "sdl" when that backend is linked in and
// "headless" otherwise. An unknown name is reported on one line of standard
// error and the default is used.
//
// Backends register from static initialisers, so the library that holds them
// must be linked whole (lp_link_whole(<target> lp_backends)).
#pragma once

#include <string>

namespace lp {

// Called by a backend's static registrar, before main(), on the thread that
// runs static initialisers. `name` must be a string that lives for the whole
// process (a literal). A backend may register several installers under its
// name (one per service file, so that the engineers of the graphics and the
// window-system sides need not share a file); when that backend is chosen
// all of them run once, inside ensureBackendInstalled(), in registration
// order, which between files is unspecified: installers must not depend on
// each other. They install the backend's services with
// lp::setDisplayServices, lp::setGLService, lp::setDisplayClock and, above
// graphics, lp::setWindowSystem. Registering the same pair twice keeps one.
void registerBackendInstaller(const char* name, void (*install)());

// Chooses and installs the backend once per process; later calls return at
// once. Safe on any thread (one caller installs, concurrent callers wait for
// it), though the program calls it first on the main thread at start-up.
// The service accessors call it themselves, so code rarely needs to.
// Asserts when no backend at all is registered: the program was linked
// without lp_backends, which is a build mistake, not a run-time condition.
void ensureBackendInstalled();

// The name of the installed backend ("sdl", "headless"), or "" before
// ensureBackendInstalled() ran. Any thread; the string lives for the process.
const char* backendName();

// Whether a backend of this name is registered. Any thread.
bool isBackendRegistered(const char* name);

// The choice ensureBackendInstalled() makes for a LUMENPLAY_BACKEND value
// (null or "" when unset), without installing anything: the name of a
// registered backend, or null when none is registered. For an unknown name
// `*complaint` (when not null) gets the one line that is reported, else it
// is cleared. Any thread.
const char* chooseBackend(const char* requested, std::string* complaint);

// Registers a backend from a static object:
//   static lp::BackendRegistrar registrar("headless", &installHeadless);
struct BackendRegistrar {
    BackendRegistrar(const char* name, void (*install)()) { registerBackendInstaller(name, install); }
};

} // namespace lp

// The backend table: every window system the platform layer can run on,
// one entry each, and the one place a backend is chosen and installed.
//
// A backend (platform/backends/<name>/) serves the four services the rooms
// below it call through abstract classes: the window system (appkit's
// windows, events, cursor, addresses), the display services (graphics'
// displays, fades, colour profile), the GL service (contexts and drawables)
// and the display clock (video's host time and refresh pacing). Its entry's
// make function builds all four at once; installBackend hands each to the
// room that serves it. Nothing installs a backend on its own: the player's
// entry (before NSApplicationMain) and each test's main or fixture install
// one explicitly, and every service accessor asserts that one is.
#pragma once

#include "platform/appkit/windows/window_system.h"
#include "platform/graphics/display_services.h"
#include "platform/graphics/gl_service.h"
#include "platform/video/display_clock.h"

#include <memory>
#include <span>
#include <string>

namespace lp {

// What one backend serves. The name is the table's ("sdl", "headless").
struct Backend {
  const char* name = "";
  std::unique_ptr<WindowSystem> windowSystem;
  std::unique_ptr<DisplayServices> displayServices;
  std::unique_ptr<GLService> glService;
  std::unique_ptr<DisplayClock> displayClock;
};

// One entry of the table. make runs on the main thread before any window,
// context or display link exists, and answers all four services.
struct BackendEntry {
  const char* name;
  Backend (*make)();
};

// Every backend, the default first: "sdl", then "headless".
std::span<const BackendEntry> backendTable();

// The entry for a LUMENPLAY_BACKEND value (null or "" when unset): the
// entry of that name, or the default. For a name the table does not hold,
// complaint is the one line to report; otherwise it is empty.
struct BackendChoice {
  const BackendEntry* entry = nullptr;
  std::string complaint;
};
BackendChoice chooseBackend(const char* requested);

// Hands the backend's services to their rooms, which keep them until the
// process ends. Once per process (a second call is a programmer's mistake
// and asserts), on the main thread, before any service is used.
void installBackend(Backend backend);

// Chooses by LUMENPLAY_BACKEND, reports an unknown name on one line of
// standard error, makes the chosen backend and installs it.
void installBackendFromEnvironment();

// The installed backend's name, "" before installBackend. Any thread.
const char* backendName();

}  // namespace lp

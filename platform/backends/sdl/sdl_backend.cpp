// The SDL backend: the real window system, SDL2 on X11 (Wayland where SDL
// serves, without the X11 extras). The table's "sdl" entry, the default
// when LUMENPLAY_BACKEND is unset.
//
// What each service supports and cannot do is listed at the head of its
// file:
//   window system     sdl_window_system.cpp (windows, events, drops, cursor, addresses)
//   painted windows   sdl_paint_context.cpp (each panel's own GL context, painted on the main thread)
//   GL service        sdl_gl_service.cpp (GLX contexts on their own X connection, SDL off X11)
//   display services  sdl_display_services.cpp (displays, gamma fades, colour profile)
//   display clock     the system clock, paced by the main display's refresh rate
// The X11 calls SDL2 lacks are in x11_extras.cpp and x11_gamma_fader.cpp.
#include "platform/backends/sdl/sdl_backend.h"

#include "platform/backends/backend.h"
#include "platform/backends/sdl/sdl_display_services.h"
#include "platform/backends/sdl/sdl_gl_service.h"
#include "platform/backends/sdl/sdl_session.h"
#include "platform/backends/sdl/sdl_window_system.h"
#include "platform/video/display_clock.h"

namespace lp::sdl {

Backend makeBackend() {
  // The services share the session, so it exists before any of them.
  setSession(Session::start());
  Backend backend;
  backend.name = "sdl";
  backend.displayServices = make_sdl_display_services();
  backend.glService = make_sdl_gl_service();
  backend.displayClock = makeSystemDisplayClock();
  backend.windowSystem = make_sdl_window_system();
  return backend;
}

}  // namespace lp::sdl

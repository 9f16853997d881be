// The SDL backend's display services.
//
// Supports: SDL's displays in SDL's order with their refresh rates (0 where
// the server gives none, as Xvfb does); hiding and showing the pointer over
// every display (SDL cannot tell displays apart); gamma fades through the
// XRandR CRTC ramps; the main display's colour profile from the root
// window's _ICC_PROFILE.
// Cannot: fade where no CRTC takes gamma ramps (Xvfb, Wayland): fades are
// then refused, so callers skip them; name a profile that has no readable
// description (it is called "ICC profile").
// Holds the screensaver off through the X server's suspension and the
// session bus's org.freedesktop.ScreenSaver, where there is one.
#include "platform/backends/sdl/sdl_display_services.h"

#include <errno.h>

#include "platform/backends/sdl/session_bus_inhibitor.h"
#include "platform/backends/sdl/sdl_session.h"
#include "platform/backends/sdl/x11_gamma_fader.h"

namespace lp::sdl {
namespace {

class SdlDisplayServices final : public DisplayServices {
 public:
  SdlDisplayServices() {
    Session* s = session();
    if (s != nullptr && s->x11().available()) {
      fader_ = X11GammaFader::create(s->xDisplayName());
    }
  }

  std::vector<DisplayInfo> displays() override {
    Session* s = session();
    return s != nullptr ? s->displays() : std::vector<DisplayInfo>{};
  }

  void setCursorVisible(CGDirectDisplayID, bool visible) override {
    if (session() != nullptr && session()->videoAvailable()) {
      SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }
  }

  bool canFade() override { return fader_ != nullptr; }

  void fade(double seconds, double startBlend, double endBlend, double red, double green, double blue,
            bool synchronous) override {
    if (fader_ != nullptr) {
      fader_->fade(seconds, startBlend, endBlend, red, green, blue, synchronous);
    }
  }

  // The X server's own suspension (MIT-SCREEN-SAVER), not SDL's switch:
  // SDL 2.26's SDL_EnableScreenSaver does not end the suspension its
  // SDL_DisableScreenSaver began, so a miniaturised player would keep
  // the screen awake. The desktop's screensaver service hears it too, for
  // the desktops whose screen lockers count idle time of their own.
  void setIdleInhibited(bool inhibited) override {
    if (Session* s = session()) {
      s->x11().setScreenSaverSuspended(inhibited);
    }
    sessionBus_.setInhibited(inhibited, program_invocation_short_name, "playing");
  }

  std::optional<ColorProfileData> systemColorProfile() override {
    Session* s = session();
    if (s == nullptr) {
      return std::nullopt;
    }
    auto profile = s->x11().iccProfile();
    if (profile.empty()) {
      return std::nullopt;
    }
    std::string description = iccProfileDescription(profile);
    return ColorProfileData{description.empty() ? "ICC profile" : std::move(description), std::move(profile)};
  }

 private:
  std::unique_ptr<X11GammaFader> fader_;
  SessionBusInhibitor sessionBus_;
};

}  // namespace

std::unique_ptr<DisplayServices> make_sdl_display_services() { return std::make_unique<SdlDisplayServices>(); }

}  // namespace lp::sdl

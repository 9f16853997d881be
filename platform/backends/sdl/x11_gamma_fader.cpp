#include "platform/backends/sdl/x11_gamma_fader.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace lp::sdl {
namespace {

struct CrtcRamps {
  RRCrtc crtc = 0;
  int size = 0;
  std::vector<unsigned short> red, green, blue;  // the normal picture
};

struct FadeRequest {
  double seconds = 0;
  double startBlend = 0, endBlend = 0;
  double red = 0, green = 0, blue = 0;
};

// About one step a refresh: smooth to the eye, few round trips.
constexpr auto kStep = std::chrono::milliseconds(16);

}  // namespace

struct X11GammaFader::State {
  Display* display = nullptr;
  std::vector<CrtcRamps> crtcs;

  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by mutex: the fade the worker runs, counted so that a newer
  // request replaces an older one midway.
  FadeRequest request;
  unsigned long generation = 0;
  unsigned long finished = 0;
  bool quitting = false;
  std::thread worker;

  void apply(double blend, const FadeRequest& r) {
    blend = std::clamp(blend, 0.0, 1.0);
    for (const CrtcRamps& c : crtcs) {
      XRRCrtcGamma* gamma = XRRAllocGamma(c.size);
      if (gamma == nullptr) {
        continue;
      }
      for (int i = 0; i < c.size; ++i) {
        auto mix = [blend](unsigned short normal, double colour) {
          const double target = colour * 65535.0;
          return static_cast<unsigned short>(normal + (target - normal) * blend + 0.5);
        };
        gamma->red[i] = mix(c.red[i], r.red);
        gamma->green[i] = mix(c.green[i], r.green);
        gamma->blue[i] = mix(c.blue[i], r.blue);
      }
      XRRSetCrtcGamma(display, c.crtc, gamma);
      XRRFreeGamma(gamma);
    }
    XFlush(display);
  }

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [&] { return quitting || finished != generation; });
      if (quitting) {
        return;
      }
      const unsigned long mine = generation;
      const FadeRequest r = request;
      lock.unlock();
      const auto start = std::chrono::steady_clock::now();
      bool replaced = false;
      while (true) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double t = r.seconds <= 0 ? 1.0 : std::min(1.0, elapsed / r.seconds);
        apply(r.startBlend + (r.endBlend - r.startBlend) * t, r);
        if (t >= 1.0) {
          break;
        }
        std::unique_lock check(mutex);
        if (changed.wait_for(check, kStep, [&] { return quitting || generation != mine; })) {
          replaced = true;
          break;
        }
      }
      lock.lock();
      if (!replaced) {
        finished = mine;
      }
      changed.notify_all();
    }
  }
};

std::unique_ptr<X11GammaFader> X11GammaFader::create(const std::string& displayName) {
  Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (display == nullptr) {
    return nullptr;
  }
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor) ||
      (major == 1 && minor < 2)) {
    XCloseDisplay(display);
    return nullptr;
  }
  auto state = std::make_unique<State>();
  state->display = display;
  for (int s = 0; s < ScreenCount(display); ++s) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, RootWindow(display, s));
    if (resources == nullptr) {
      continue;
    }
    for (int i = 0; i < resources->ncrtc; ++i) {
      const RRCrtc crtc = resources->crtcs[i];
      const int size = XRRGetCrtcGammaSize(display, crtc);
      if (size <= 1) {
        continue;
      }
      XRRCrtcGamma* gamma = XRRGetCrtcGamma(display, crtc);
      if (gamma == nullptr) {
        continue;
      }
      CrtcRamps ramps;
      ramps.crtc = crtc;
      ramps.size = size;
      ramps.red.assign(gamma->red, gamma->red + size);
      ramps.green.assign(gamma->green, gamma->green + size);
      ramps.blue.assign(gamma->blue, gamma->blue + size);
      XRRFreeGamma(gamma);
      state->crtcs.push_back(std::move(ramps));
    }
    XRRFreeScreenResources(resources);
  }
  if (state->crtcs.empty()) {
    XCloseDisplay(display);
    return nullptr;
  }
  State* raw = state.get();
  state->worker = std::thread([raw] { raw->run(); });
  return std::unique_ptr<X11GammaFader>(new X11GammaFader(std::move(state)));
}

X11GammaFader::X11GammaFader(std::unique_ptr<State> state) : state_(std::move(state)) {}

X11GammaFader::~X11GammaFader() {
  {
    std::lock_guard lock(state_->mutex);
    state_->quitting = true;
  }
  state_->changed.notify_all();
  state_->worker.join();
  state_->apply(0.0, FadeRequest{});
  XCloseDisplay(state_->display);
}

void X11GammaFader::fade(double seconds, double startBlend, double endBlend, double red, double green, double blue,
                         bool synchronous) {
  std::unique_lock lock(state_->mutex);
  state_->request = FadeRequest{seconds, startBlend, endBlend, red, green, blue};
  const unsigned long mine = ++state_->generation;
  state_->changed.notify_all();
  if (synchronous) {
    state_->changed.wait(lock, [&] { return state_->finished == mine || state_->generation != mine; });
  }
}

}  // namespace lp::sdl

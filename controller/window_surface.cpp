// The main window, its rendering context and the renderer, as start-up
// builds them from the composition options.
#include "controller/window_surface.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "controller/implementation_cache.h"
#include "controller/runner_controller.h"
#include "package/composition_options.h"
#include "platform/appkit/windows/window_class_name.h"
#include "package/protocol_keys.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/media/ns_color.h"
#include "platform/appkit/windows/ns_screen.h"
#include "platform/appkit/windows/window_system.h"
#include "platform/composer/qc_composition.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_log.h"
#include "platform/foundation/ns_user_defaults.h"
#include "platform/foundation/value_conversions.h"
#include "platform/graphics/cg_window_level.h"
#include "platform/graphics/cgl_context.h"
#include "platform/graphics/gl_calls.h"
#include "views/runner_view.h"
#include "views/runner_window.h"

namespace lp::controller {

namespace {

// Multisampled: 4 samples in one sample buffer, accelerated, no recovery,
// double-buffered, a 24-bit depth buffer.
constexpr NSOpenGLPixelFormatAttribute kMultisampleAttributes[] = {
    NSOpenGLPFAMultisample,
    NSOpenGLPFASampleBuffers,
    1,
    NSOpenGLPFASamples,
    4,
    NSOpenGLPFAAccelerated,
    NSOpenGLPFANoRecovery,
    NSOpenGLPFADoubleBuffer,
    NSOpenGLPFADepthSize,
    24,
    0,
};
// The same without multisampling.
constexpr NSOpenGLPixelFormatAttribute kPlainAttributes[] = {
    NSOpenGLPFAAccelerated, NSOpenGLPFANoRecovery, NSOpenGLPFADoubleBuffer, NSOpenGLPFADepthSize, 24, 0,
};
static_assert(sizeof(kMultisampleAttributes) / sizeof(kMultisampleAttributes[0]) == 11);
static_assert(sizeof(kPlainAttributes) / sizeof(kPlainAttributes[0]) == 6);

constexpr float kFadeReservationSeconds = 15.0f;
constexpr NSSize kMinimumFrameSize = {80, 45};

RendererFactory rendererFactory = nullptr;

Ref<QCRenderer> createRenderer(CGLContextObj context, CGLPixelFormatObj pixelFormat, CGColorSpaceRef colorSpace,
                               QCComposition* composition) {
  if (rendererFactory) return rendererFactory(context, pixelFormat, colorSpace, composition);
  return QCRenderer::createWithCGLContext(context, pixelFormat, colorSpace, composition);
}

// The frame NSWindow saved under an autosave name, in its "x y w h" form.
std::optional<NSRect> savedFrame(NSString* name) {
  Ref<NSObject> saved = NSUserDefaults::standardUserDefaults()->objectForKey("NSWindow Frame " + name->str());
  const auto* text = lp::as<NSString>(saved.get());
  if (!text) return std::nullopt;
  const std::string s = text->str();
  const char* p = s.data();
  const char* end = s.data() + s.size();
  double v[4];
  for (double& number : v) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    auto [next, ec] = std::from_chars(p, end, number);
    if (ec != std::errc() || !std::isfinite(number)) return std::nullopt;
    p = next;
  }
  if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
  return NSMakeRect(v[0], v[1], v[2], v[3]);
}

}  // namespace

void setRendererFactoryForTesting(RendererFactory factory) { rendererFactory = factory; }

void logLocalized(const char* english) {
  Ref<NSString> key = NSString::create(english);
  Ref<NSString> text = NSBundle::mainBundle()->localizedStringForKey(key, LP_STR(""), nullptr);
  NSLog("%@", text ? text.get() : key.get());
}

void chooseStyleMask(RunnerController& c, SurfacePlan& plan) {
  const NSDictionary* options = c.compositionDict;
  if (lp::options::flag(options, lp::options::borderless())) {
    plan.styleMask = NSBorderlessWindowMask;
    c._bordered = false;
    return;
  }
  NSUInteger mask = NSTitledWindowMask;
  if (lp::options::flag(options, lp::options::closable())) mask |= NSClosableWindowMask;
  if (lp::options::flag(options, lp::options::miniaturizable())) mask |= NSMiniaturizableWindowMask;
  if (lp::options::flag(options, lp::options::resizable())) mask |= NSResizableWindowMask;
  plan.styleMask = mask;
  c._bordered = true;
}

bool makePixelFormatAndContext(RunnerController& c, SurfacePlan& plan) {
  if (plan.multisampling) {
    c.pixelFormat = NSOpenGLPixelFormat::createWithAttributes(kMultisampleAttributes);
    // Multisampling stays in effect: enabling it costs nothing on a surface
    // without sample buffers.
    if (!c.pixelFormat) c.pixelFormat = NSOpenGLPixelFormat::createWithAttributes(kPlainAttributes);
  } else {
    c.pixelFormat = NSOpenGLPixelFormat::createWithAttributes(kPlainAttributes);
  }
  c.glContext = NSOpenGLContext::createWithFormat(c.pixelFormat, nullptr);
  if (!c.glContext) {
    // One more try from the plain list, even when the first came from it.
    c.pixelFormat = nullptr;
    c.pixelFormat = NSOpenGLPixelFormat::createWithAttributes(kPlainAttributes);
    c.glContext = NSOpenGLContext::createWithFormat(c.pixelFormat, nullptr);
    plan.multisampling = false;
    if (!c.glContext) {
      logLocalized("Lumenplay: Failed to create OpenGL Context...");
      return false;
    }
  }
  return true;
}

void setContextParameters(RunnerController& c) {
  const GLint swapInterval = 1;
  c.glContext->setValues(&swapInterval, NSOpenGLCPSwapInterval);
  const GLint opacity = 0;
  c.glContext->setValues(&opacity, NSOpenGLCPSurfaceOpacity);
}

void planPlacement(RunnerController& c, SurfacePlan& plan) {
  const NSDictionary* options = c.compositionDict;
  const Ref<NSArray> screens = NSScreen::screens();
  const int covered = lp::options::coveredScreenIndex(options, screens->count());
  if (covered >= 0) {
    plan.coversScreen = true;
    plan.placementScreen = static_cast<NSScreen*>(screens->objectAtIndex(static_cast<NSUInteger>(covered)))->frame();
    plan.width = static_cast<float>(plan.placementScreen.size.width);
    plan.height = static_cast<float>(plan.placementScreen.size.height);
    if (lp::options::flag(options, lp::options::fadeInOut()) &&
        CGAcquireDisplayFadeReservation(kFadeReservationSeconds, &plan.fadeToken) == kCGErrorSuccess) {
      CGDisplayFade(plan.fadeToken, 0.3f, kCGDisplayBlendNormal, kCGDisplayBlendSolidColor, 0, 0, 0, true);
      plan.fadeActive = true;
    }
    return;
  }
  const Ref<NSScreen> main = NSScreen::mainScreen();
  plan.placementScreen = main ? main->frame() : CGRect{};
  plan.width = lp::options::windowedWidth(options);
  plan.height = lp::options::windowedHeight(options);
}

void makeMainWindow(RunnerController& c, const SurfacePlan& plan, NSString* title) {
  // Task bars name the player's windows by its display name, and desktop
  // entries match them by it; the instance stays the executable's name.
  lp::windowSystem().setWindowClass(lp::appkit::windowInstanceNameFor(NSBundle::mainBundle()), title->view());
  const CGRect& s = plan.placementScreen;
  const NSRect content = plan.coversScreen
                             ? s
                             : NSMakeRect(s.origin.x + s.size.width / 2 - plan.width / 2,
                                          s.origin.y + s.size.height / 2 - plan.height / 2, plan.width, plan.height);
  c.appWindow = RunnerWindow::create(content, plan.styleMask, NSBackingStoreBuffered, NO);
  RunnerWindow* window = c.appWindow;
  window->setTitle(title);
  if (plan.coversScreen) window->setLevel(CGShieldingWindowLevel());

  if (NSString* name = lp::options::frameAutosaveName(c.compositionDict)) {
    const std::optional<NSRect> saved = savedFrame(name);
    // NSWindow brings a frame that lies off every screen back onto the main
    // screen; the player keeps it reachable on the screen it was placed on.
    if (window->setFrameUsingName(name) && saved && !lp::frameIsOnAScreen(*saved) && !NSIsEmptyRect(s)) {
      window->setFrame(lp::moveFrameOntoArea(*saved, s), YES);
    }
    window->setFrameAutosaveName(name);
  }

  window->setMinSize(kMinimumFrameSize);
  window->setAcceptsMouseMovedEvents(YES);
  window->setContentView(c.runnerView);
  window->setDelegate(&c);
  window->setReleasedWhenClosed(NO);
}

bool chooseRenderEntry(RunnerController& c) {
  NSArray* protocols = c.composition ? c.composition->protocols() : nullptr;
  const bool conforming = protocols && protocols->containsObject(lp::protocol::identifier());
  resolveRenderEntry(&c, conforming);
  if (!conforming) {
    // The desktop shows wherever the rendered picture is transparent.
    c.appWindow->setBackgroundColor(NSColor::clearColor());
    c.appWindow->setOpaque(NO);
  }
  return conforming;
}

void applyAspectRatio(RunnerController& c) {
  c._aspectRatio = lp::options::contentAspectRatio(c.compositionDict);
  if (c._aspectRatio != 0.0) c.appWindow->setContentAspectRatio(NSMakeSize(c._aspectRatio, 1.0));
}

void attachSurface(RunnerController& c, const SurfacePlan& plan) {
  c.glContext->setView(c.runnerView);
  c.cgl_ctx = c.glContext->CGLContextObj();
  lp::gl::clearColor(c.cgl_ctx, 0, 0, 0, 0);
  lp::gl::clear(c.cgl_ctx, lp::gl::kColorBufferBit | lp::gl::kDepthBufferBit);
  if (plan.multisampling) lp::gl::enable(c.cgl_ctx, lp::gl::kMultisample);
}

void makeRenderer(RunnerController& c) {
  CGColorSpaceRef colorSpace = nullptr;
  CMProfileRef profile = nullptr;
  if (CMGetSystemProfile(&profile) == kCMNoErr) {
    colorSpace = CGColorSpaceCreateWithPlatformColorSpace(profile);
    CMCloseProfile(profile);
  }
  CGLPixelFormatObj pixelFormat = c.pixelFormat->CGLPixelFormatObj();
  try {
    c.renderer = createRenderer(c.cgl_ctx, pixelFormat, colorSpace, c.composition);
  } catch (...) {
    logLocalized("retrying with alternative colorspace.");
    CGColorSpaceRelease(colorSpace);
    colorSpace = CGColorSpaceCreateDeviceRGB();
    // No guard of its own: what this raises leaves start-up.
    try {
      c.renderer = createRenderer(c.cgl_ctx, pixelFormat, colorSpace, c.composition);
    } catch (...) {
      CGColorSpaceRelease(colorSpace);
      throw;
    }
  }
  if (!c.renderer) logLocalized("Lumenplay: Failed to create QCRenderer...");
  CGColorSpaceRelease(colorSpace);
  // A composition that does its own colour work draws for the display as
  // it is.
  if (c.renderer && !lp::options::flag(c.compositionDict, lp::options::colorManagement(), YES)) {
    c.renderer->setColorMatchingEnabled(false);
  }
  // One tile of a wall: the composition draws the whole canvas.
  double size[2], origin[2];
  if (lp::options::canvasTile(c.compositionDict, size, origin)) {
    c._canvasSize = CGSize{size[0], size[1]};
    c._canvasOrigin = CGPoint{origin[0], origin[1]};
    if (c.renderer) c.renderer->setCanvas(c._canvasSize, c._canvasOrigin);
  } else if (c.compositionDict->objectForKey(lp::options::canvasSize())) {
    NSLog("Lumenplay: %@ and %@ take two numbers each (\"640,240\"); the window shows the whole picture",
          lp::options::canvasSize(), lp::options::canvasOrigin());
  }
}

void matchRendererToDisplay(RunnerController& c) {
  if (!c.renderer) return;
  CGColorSpaceRef colorSpace = nullptr;
  CMProfileRef profile = nullptr;
  if (CMGetSystemProfile(&profile) == kCMNoErr) {
    colorSpace = CGColorSpaceCreateWithPlatformColorSpace(profile);
    CMCloseProfile(profile);
  }
  c.renderer->setColorSpace(colorSpace);
  CGColorSpaceRelease(colorSpace);
}

void presentBlack(RunnerController& c) {
  lp::gl::clearColor(c.cgl_ctx, 0, 0, 0, 1);
  lp::gl::clear(c.cgl_ctx, lp::gl::kColorBufferBit);
  // Opaque black covers the drawable: the window's background under it
  // would change no pixel, and its pass would cost the first frame the
  // compilation of its program.
  lp::cgl::setFrameOpaque(c.cgl_ctx, true);
  c.glContext->flushBuffer();
  lp::gl::clearColor(c.cgl_ctx, 0, 0, 0, 0);
  lp::gl::clear(c.cgl_ctx, lp::gl::kColorBufferBit | lp::gl::kDepthBufferBit);
}

void endStartupFade(RunnerController& c, SurfacePlan& plan) {
  if (!plan.fadeActive) return;
  c.appWindow->setLevel(CGShieldingWindowLevel());
  CGDisplayFade(plan.fadeToken, 0.5f, kCGDisplayBlendSolidColor, kCGDisplayBlendNormal, 0, 0, 0, true);
  CGReleaseDisplayFadeReservation(plan.fadeToken);
  plan.fadeActive = false;
}

}  // namespace lp::controller

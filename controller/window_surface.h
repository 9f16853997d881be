// The main window, the rendering context shown in it and the renderer that
// draws the composition: the steps of start-up that build them, in the
// order start-up runs them (startup.cpp calls each at its place).
//
// Everything here runs on the main thread during start-up, before the
// display link exists.
#pragma once

#include "platform/foundation/ns_geometry.h"
#include "platform/graphics/cg_color_space.h"
#include "platform/graphics/cg_display_fade.h"
#include "platform/graphics/cgl_context.h"
#include "platform/runtime/objc_types.h"
#include "platform/runtime/ref.h"

class NSString;
class QCComposition;
class QCRenderer;
class RunnerController;

namespace lp::controller {

// Values that live only during start-up.
struct SurfacePlan {
  NSUInteger styleMask = 0;
  bool multisampling = false;   // requested, then "in effect" once the context is made
  bool coversScreen = false;    // "net.morvane.lw.screen" picked a screen to cover
  CGRect placementScreen{};     // S: the covered screen, else the main screen
  float width = 0, height = 0;  // W x H of the content
  bool fadeActive = false;
  CGDisplayFadeReservationToken fadeToken = kCGDisplayFadeReservationInvalidToken;
};

// The style mask from the options; _bordered follows it.
void chooseStyleMask(RunnerController& c, SurfacePlan& plan);
// Pixel format and context with both fallbacks. false: no context could be
// made, and the failure has been logged.
bool makePixelFormatAndContext(RunnerController& c, SurfacePlan& plan);
// Swap interval 1, surface opacity 0.
void setContextParameters(RunnerController& c);
// The placement screen, the content size and the start of the start-up
// fade (only when covering a screen).
void planPlacement(RunnerController& c, SurfacePlan& plan);
// The RunnerWindow, titled with the application display name; the window
// system's class name of the player's windows becomes the bundle
// identifier.
void makeMainWindow(RunnerController& c, const SurfacePlan& plan, NSString* title);
// The render entry, and a clear non-opaque window for a composition that
// does not conform. Answers whether it conforms.
bool chooseRenderEntry(RunnerController& c);
void applyAspectRatio(RunnerController& c);
// Attaches the context to the runner view and clears the new surface.
void attachSurface(RunnerController& c, const SurfacePlan& plan);
// The renderer, with one retry on a device RGB colour space. Logs when it
// cannot be made; c.renderer stays empty then.
void makeRenderer(RunnerController& c);

// The display's colour profile may have changed (a screen change): the
// renderer is given a colour space made from the profile the display has
// now, or none, and matches its frames to it from a frame soon after.
void matchRendererToDisplay(RunnerController& c);

// The composition's patches find the files they name next to the stub:
// its location goes into the renderer's ".options" (start-up, and again
// for each renderer a reload makes).
void publishCompositionLocation(RunnerController& c, NSString* stubPath);
// Back from black, when the start-up fade began.
void endStartupFade(RunnerController& c, SurfacePlan& plan);
// Presents opaque black in the shown window until the first frame replaces
// it, and leaves the surface cleared as attachSurface left it.
void presentBlack(RunnerController& c);

// The text logged for a failure: the English text looked up as a localised
// string of the main bundle (itself as key, an empty value, the default
// table), written with NSLog.
void logLocalized(const char* english);

// Tests: what makes the renderer in place of QCRenderer's initialiser
// (nullptr restores it). The factory may raise, as the initialiser does.
using RendererFactory = Ref<QCRenderer> (*)(CGLContextObj context, CGLPixelFormatObj pixelFormat,
                                            CGColorSpaceRef colorSpace, QCComposition* composition);
void setRendererFactoryForTesting(RendererFactory factory);

}  // namespace lp::controller

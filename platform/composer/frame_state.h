// What one render of a composition tells every patch it executes: where to
// draw, at which size, at which time and with which render arguments.
#pragma once

#include <optional>

#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_geometry.h"

namespace lp::composer {

struct FrameState {
  // The renderer's context (a CGLContextObj), current on the rendering
  // thread for the whole render.
  void* cglContext = nullptr;
  // The drawable's size in pixels. Patches that draw leave the draw
  // framebuffer that was bound when the render started bound, and the
  // viewport at (0, 0, width, height), when they return.
  int width = 0;
  int height = 0;
  // Seconds on the composition's clock, and the render arguments
  // ("QCRuntimeMouseLocationKey", "QCRuntimeEventKey"); never nil while a
  // render runs.
  double time = 0.0;
  NSDictionary* arguments = nullptr;
  // Set when any patch failed during this frame.
  bool failed = false;
  // Whether every pixel of the drawable is opaque after the patches run so
  // far, as far as they can tell without reading pixels: a patch that
  // covers the drawable with alpha 1 sets it, one whose drawing may leave a
  // pixel translucent clears it, one that draws nothing leaves it. False
  // when the frame begins; the renderer marks the frame opaque for the
  // drawable's swap when it is true at the end.
  bool opaque = false;
};

// The mouse location the render arguments carry ("QCRuntimeMouseLocationKey":
// normalised to the window, y up), or nothing when they carry none.
std::optional<NSPoint> mouseLocation(const FrameState& frame);
// Where the shared clock stands, when the render arguments carry it
// ("beat", "phase" and "tempo", numbers), or nothing.
struct SharedBeat {
  double beat = 0;   // the session's beat count
  double phase = 0;  // the beat within the phase quantum
  double tempo = 0;  // beats a minute
};
std::optional<SharedBeat> sharedBeat(const FrameState& frame);
// The input event of this frame in the render arguments
// ("QCRuntimeEventKey"), or nil.
NSObject* inputEvent(const FrameState& frame);

}  // namespace lp::composer

// The implementation cache: direct references to the operations every frame
// performs, and to the composition builder, resolved once at start-up on the
// main thread before the display link's thread exists, read-only afterwards,
// so that no frame looks a method up. Also the window level table and the
// title-bar height, written at start-up the same way.
//
// Start-up fills the entries in the order of the fields below, each with the
// resolve function named beside it; an entry whose operation cannot be
// found stays null (a missing renderer leaves the renderer's two entries
// null, and the frame loop then calls neither).
#pragma once

#include <cstdint>

#include "package/framework_interface.h"
#include "platform/foundation/ns_geometry.h"
#include "platform/runtime/objc_types.h"
#include "platform/video/cv_time_stamp.h"

class NSEvent;
class NSThread;
class QCRenderer;
class NSString;
class RunnerController;
class RunnerView;

namespace lp::controller {

struct ImplementationCache {
  // resolveFrameOperations()
  Class poolClass = nullptr;
  Class eventClass = nullptr;
  lp::rt::CanonicalIMP<id, void*> poolAllocation = nullptr;  // allocWithZone:
  lp::rt::CanonicalIMP<id> poolInitialisation = nullptr;
  lp::rt::CanonicalIMP<void> poolDrain = nullptr;
  lp::rt::CanonicalIMP<void> bufferFlush = nullptr;
  lp::framework::RenderAtTimeArgumentsIMP renderCall = nullptr;
  lp::rt::CanonicalIMP<NSPoint> mouseLocation = nullptr;
  NSThread* mainThread = nullptr;
  // captureCompositionBuilder()
  lp::framework::CompositionWithDataIMP compositionBuilder = nullptr;
  // resolveNextEvent(view): answers an owned reference or nil
  lp::rt::CanonicalIMP<id> nextEvent = nullptr;  // answers an NSEvent
  // resolveRenderEntry(controller, conforming)
  lp::rt::CanonicalIMP<void, const CVTimeStamp*> renderEntry = nullptr;
  // resolveRendererEntries(renderer)
  lp::framework::ValueForOutputKeyIMP outputRead = nullptr;
  lp::framework::SetValueForInputKeyIMP inputWrite = nullptr;

  // The selectors that go with them.
  SEL allocWithZone = nullptr, init = nullptr, drain = nullptr, flushBuffer = nullptr, renderAtTimeArguments = nullptr,
      mouseLocationSel = nullptr, compositionWithData = nullptr, nextQueuedEvent = nullptr, renderEntrySel = nullptr,
      valueForOutputKey = nullptr, setValueForInputKey = nullptr;
};

ImplementationCache& implementationCache();

// The pool class and its three operations, the event class, the buffer
// flush, the render call, the mouse location and the main thread.
void resolveFrameOperations();
// QCComposition's compositionWithData:, found through the class named
// "QCComposition"; null when there is no such class.
void captureCompositionBuilder();
// nextQueuedEvent of this view instance.
void resolveNextEvent(RunnerView* view);
// The controller's renderAtTime: for a conforming composition, else its
// renderWithoutProtocolAtTime:.
void resolveRenderEntry(RunnerController* controller, bool conforming);
// valueForOutputKey: and setValue:forInputKey: of this renderer instance;
// both null for a null renderer.
void resolveRendererEntries(QCRenderer* renderer);
// Sets one input through the input write resolved above (directly before
// it is resolved), as the frame loop's writes do. Main thread.
void writeRendererInput(QCRenderer* renderer, NSObject* value, NSString* key);

// Five window levels: desktop, normal, floating, screen saver, shielding,
// indexed by the composition's "windowLevel" output.
struct WindowLevelTable {
  std::int32_t levels[5] = {};
};
WindowLevelTable& windowLevelTable();
void fillWindowLevelTable();

// The height a standard title bar adds to a window.
float& titleBarHeight();
void measureTitleBarHeight();

}  // namespace lp::controller

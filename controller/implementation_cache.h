// The implementation cache: direct references to the operations every frame
// performs, and to the composition builder, resolved once at start-up on the
// main thread before the display link's thread exists, read-only afterwards,
// so that no frame looks a method up by name. Also the window level table
// and the title-bar height, written at start-up the same way.
#pragma once

#include "package/framework_interface.h"
#include "platform/runtime/objc_types.h"
#include "platform/foundation/ns_geometry.h"
#include "platform/video/cv_time_stamp.h"

class NSEvent;
class NSThread;

namespace lp::controller {

struct ImplementationCache {
  Class poolClass = nullptr;
  Class eventClass = nullptr;
  id (*poolAllocation)(id cls, SEL, void* zone) = nullptr;
  id (*poolInitialisation)(id pool, SEL) = nullptr;
  void (*poolDrain)(id pool, SEL) = nullptr;
  void (*bufferFlush)(id context, SEL) = nullptr;
  lp::framework::RenderAtTimeArgumentsIMP renderCall = nullptr;
  NSPoint (*mouseLocation)(id cls, SEL) = nullptr;
  NSThread* mainThread = nullptr;
  lp::framework::CompositionWithDataIMP compositionBuilder = nullptr;
  NSEvent* (*nextEvent)(id view, SEL) = nullptr;  // answers an owned reference or nil
  void (*renderEntry)(id controller, SEL, const CVTimeStamp* time) = nullptr;
  lp::framework::ValueForOutputKeyIMP outputRead = nullptr;
  lp::framework::SetValueForInputKeyIMP inputWrite = nullptr;

  // The selectors that go with them.
  SEL allocWithZone = nullptr, init = nullptr, drain = nullptr, flushBuffer = nullptr, renderAtTimeArguments = nullptr,
      mouseLocationSel = nullptr, compositionWithData = nullptr, nextQueuedEvent = nullptr, renderEntrySel = nullptr,
      valueForOutputKey = nullptr, setValueForInputKey = nullptr;
};

ImplementationCache& implementationCache();

// Five window levels: desktop, normal, floating, screen saver, shielding.
struct WindowLevelTable {
  std::int32_t levels[5] = {};
};
WindowLevelTable& windowLevelTable();

// The height a standard title bar adds to a window.
float& titleBarHeight();

}  // namespace lp::controller

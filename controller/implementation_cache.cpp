#include "controller/implementation_cache.h"

#include "controller/runner_controller.h"
#include "platform/appkit/views/ns_event.h"
#include "platform/appkit/opengl/ns_opengl_context.h"
#include "platform/appkit/windows/ns_window.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_thread.h"
#include "platform/graphics/cg_window_level.h"
#include "platform/runtime/autorelease_pool.h"
#include "platform/runtime/runtime.h"
#include "views/runner_view.h"

namespace lp::controller {

namespace {
template <class F>
F as(IMP imp) {
  return reinterpret_cast<F>(imp);
}
}  // namespace

ImplementationCache& implementationCache() {
  static ImplementationCache cache;
  return cache;
}

void resolveFrameOperations() {
  ImplementationCache& c = implementationCache();
  c.allocWithZone = sel_registerName("allocWithZone:");
  c.init = sel_registerName("init");
  c.drain = sel_registerName("drain");
  c.flushBuffer = sel_registerName("flushBuffer");
  c.renderAtTimeArguments = sel_registerName(lp::framework::kRenderAtTimeArguments);
  c.mouseLocationSel = sel_registerName("mouseLocation");

  c.poolClass = NSAutoreleasePool::classObject();
  c.eventClass = NSEvent::classObject();
  // Sent to a class object, methodForSelector finds its class methods.
  c.poolAllocation = as<decltype(c.poolAllocation)>(c.poolClass->methodForSelector(c.allocWithZone));
  c.poolInitialisation = as<decltype(c.poolInitialisation)>(c.poolClass->instanceMethodForSelector(c.init));
  c.poolDrain = as<decltype(c.poolDrain)>(c.poolClass->instanceMethodForSelector(c.drain));
  c.bufferFlush = as<decltype(c.bufferFlush)>(NSOpenGLContext::classObject()->instanceMethodForSelector(c.flushBuffer));
  c.renderCall =
      as<decltype(c.renderCall)>(QCRenderer::classObject()->instanceMethodForSelector(c.renderAtTimeArguments));
  c.mouseLocation = as<decltype(c.mouseLocation)>(c.eventClass->methodForSelector(c.mouseLocationSel));
  c.mainThread = NSThread::mainThread();
}

void captureCompositionBuilder() {
  ImplementationCache& c = implementationCache();
  c.compositionWithData = sel_registerName(lp::framework::kCompositionWithData);
  c.compositionBuilder = nullptr;
  Class cls = objc_getClass(lp::framework::kComposition);
  if (!cls) return;
  Method m = class_getClassMethod(cls, c.compositionWithData);
  if (m) c.compositionBuilder = as<lp::framework::CompositionWithDataIMP>(method_getImplementation(m));
}

void resolveNextEvent(RunnerView* view) {
  ImplementationCache& c = implementationCache();
  c.nextQueuedEvent = sel_registerName("nextQueuedEvent");
  c.nextEvent = view ? as<decltype(c.nextEvent)>(view->methodForSelector(c.nextQueuedEvent)) : nullptr;
}

void resolveRenderEntry(RunnerController* controller, bool conforming) {
  ImplementationCache& c = implementationCache();
  c.renderEntrySel = sel_registerName(conforming ? "renderAtTime:" : "renderWithoutProtocolAtTime:");
  c.renderEntry = as<decltype(c.renderEntry)>(controller->methodForSelector(c.renderEntrySel));
}

void resolveRendererEntries(QCRenderer* renderer) {
  ImplementationCache& c = implementationCache();
  c.valueForOutputKey = sel_registerName(lp::framework::kValueForOutputKey);
  c.setValueForInputKey = sel_registerName(lp::framework::kSetValueForInputKey);
  c.outputRead = renderer ? as<decltype(c.outputRead)>(renderer->methodForSelector(c.valueForOutputKey)) : nullptr;
  c.inputWrite = renderer ? as<decltype(c.inputWrite)>(renderer->methodForSelector(c.setValueForInputKey)) : nullptr;
}

WindowLevelTable& windowLevelTable() {
  static WindowLevelTable table;
  return table;
}

void fillWindowLevelTable() {
  std::int32_t* levels = windowLevelTable().levels;
  levels[0] = CGWindowLevelForKey(kCGDesktopWindowLevelKey);
  levels[1] = CGWindowLevelForKey(kCGNormalWindowLevelKey);
  levels[2] = CGWindowLevelForKey(kCGFloatingWindowLevelKey);
  levels[3] = CGWindowLevelForKey(kCGScreenSaverWindowLevelKey);
  levels[4] = CGShieldingWindowLevel();
}

float& titleBarHeight() {
  static float height = 0.0f;
  return height;
}

void measureTitleBarHeight() {
  const NSRect content = NSWindow::contentRectForFrameRect(NSMakeRect(0, 0, 100, 100), NSTitledWindowMask);
  titleBarHeight() = static_cast<float>(100.0 - content.size.height);
}

void writeRendererInput(QCRenderer* renderer, NSObject* value, NSString* key) {
  const ImplementationCache& cache = implementationCache();
  if (cache.inputWrite) {
    cache.inputWrite(renderer, cache.setValueForInputKey, value, key);
  } else {
    renderer->setValue(value, key);
  }
}

}  // namespace lp::controller

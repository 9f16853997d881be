#include "views/runner_window.h"

#include "platform/runtime/runtime.h"

namespace {
BOOL answerYes(id, SEL) { return YES; }
}  // namespace

LP_DEFINE_CLASS(RunnerWindow, NSWindow, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "canBecomeKeyWindow", lp::rt::impOf<&answerYes>(), "B@:");
  lp::rt::addInstanceMethod(cls, "canBecomeMainWindow", lp::rt::impOf<&answerYes>(), "B@:");
})

RunnerWindow::RunnerWindow(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing, BOOL defer)
    : NSWindow(contentRect, styleMask, backing, defer) {}

Ref<RunnerWindow> RunnerWindow::create(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing,
                                       BOOL defer) {
  return makeRef<RunnerWindow>(contentRect, styleMask, backing, defer);
}

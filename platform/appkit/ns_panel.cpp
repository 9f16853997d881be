#include "platform/appkit/ns_panel.h"

#include "platform/runtime/runtime.h"

namespace {
BOOL answerNo(id, SEL) { return NO; }
}  // namespace

LP_DEFINE_CLASS(NSPanel, NSWindow, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "canBecomeMainWindow", lp::rt::impOf(&answerNo), "B@:");
})

Ref<NSPanel> NSPanel::create(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing, BOOL defer) {
  return makeRef<NSPanel>(contentRect, styleMask, backing, defer);
}

NSPanel::NSPanel(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing, BOOL defer)
    : NSWindow(contentRect, styleMask, backing, defer, Kind::Panel) {}

NSPanel::NSPanel() : NSWindow(Kind::Panel) {}

#include "platform/appkit/windows/ns_panel.h"

#include "platform/appkit/panels/panel_painter.h"
#include "platform/appkit/windows/window_system.h"
#include "platform/runtime/runtime.h"

namespace {
BOOL answerNo(id, SEL) { return NO; }
}  // namespace

LP_DEFINE_CLASS(NSPanel, NSWindow, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "canBecomeMainWindow", lp::rt::impOf<&answerNo>(), "B@:");
})

Ref<NSPanel> NSPanel::create(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing, BOOL defer) {
  return makeRef<NSPanel>(contentRect, styleMask, backing, defer);
}

NSPanel::NSPanel(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing, BOOL defer)
    : NSWindow(contentRect, styleMask, backing, defer, Kind::Panel) {
  // Made at once (not deferred): the window exists before this body runs.
  if (existingNativeWindow()) attachPainter();
}

NSPanel::NSPanel() : NSWindow(Kind::Panel) {}

NSPanel::~NSPanel() {
  // The window system frees the painter's GL objects while it still has
  // the painter's context; the window itself goes with NSWindow.
  if (painter_ && existingNativeWindow()) lp::windowSystem().setWindowPainter(existingNativeWindow(), nullptr);
}

void NSPanel::nativeWindowCreated() { attachPainter(); }

void NSPanel::attachPainter() {
  // The style is known once the panel is set up, which making its window
  // means.
  if (!painter_) painter_ = std::make_unique<lp::appkit::PanelPainter>(this);
  lp::windowSystem().setWindowPainter(existingNativeWindow(), painter_.get());
}

void NSPanel::sendEvent(NSEvent* event) {
  if (painter_ && painter_->takeEvent(event)) return;
  NSWindow::sendEvent(event);
}

// NSPanel: a utility window (the parameter panel). It becomes key but never
// main, and hides while the application is inactive unless told otherwise
// (setHidesOnDeactivate).
//
// Its content is its view tree, drawn by the panel's painter
// (panel_painter.h) with Dear ImGui in a GL context of its own: the
// painter gets the panel's pointer and key events and hands the user's
// edits to the controls. A HUD panel (NSHUDWindowMask) is drawn dark and
// translucent, every other one light. Main thread only.
#pragma once

#include <memory>

#include "platform/appkit/windows/ns_window.h"

namespace lp::appkit {
class PanelPainter;
}

class NSPanel : public NSWindow {
  LP_OBJC_CLASS(NSPanel)
 public:
  static Ref<NSPanel> create(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing, BOOL defer);
  NSPanel(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing, BOOL defer);
  // A panel that initWithContentRect has yet to set up.
  NSPanel();
  ~NSPanel() override;

  // A floating panel stays above normal windows (NSFloatingWindowLevel).
  BOOL isFloatingPanel() const { return level() == NSFloatingWindowLevel; }
  void setFloatingPanel(BOOL flag) { setLevel(flag ? NSFloatingWindowLevel : NSNormalWindowLevel); }

  // Pointer and key events go to the painter; the rest as for any window.
  void sendEvent(NSEvent* event) override;

  // What draws the panel; nil until the panel has been set up. For tests
  // and tools.
  lp::appkit::PanelPainter* painter() const { return painter_.get(); }

 protected:
  void nativeWindowCreated() override;

 private:
  void attachPainter();

  std::unique_ptr<lp::appkit::PanelPainter> painter_;
};

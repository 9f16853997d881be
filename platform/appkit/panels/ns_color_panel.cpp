#include "platform/appkit/panels/ns_color_panel.h"

#include <atomic>

#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSColorPanel, NSObject)

namespace {
std::atomic<NSColorPanel*> gShared{nullptr};
}

NSColorPanel* NSColorPanel::sharedColorPanel() {
  // Kept for the life of the process, like the platform's shared panel.
  static NSColorPanel* const panel = [] {
    auto* p = new NSColorPanel();
    gShared.store(p);
    return p;
  }();
  return panel;
}

BOOL NSColorPanel::sharedColorPanelExists() { return gShared.load() != nullptr; }

// NSColorPanel: the application's one colour chooser. Here it is no window
// of its own: a colour well opens its chooser inside the panel that shows
// the well (drawn by the backend), and this object holds what the chooser
// offers, application-wide.
//
// What the caller may rely on:
//  - sharedColorPanel() is made on first use and lives for the process.
//  - showsAlpha() starts false, as on the platform; while it is false a
//    colour chosen through a colour well is opaque (see ns_color_well.h).
//  - Main thread only, like every interface object.
#pragma once

#include "platform/runtime/ns_object.h"

class NSColorPanel : public NSObject {
  LP_OBJC_CLASS(NSColorPanel)
 public:
  static NSColorPanel* sharedColorPanel();
  // Whether the shared panel has been made (asking for it makes it).
  static BOOL sharedColorPanelExists();

  BOOL showsAlpha() const { return showsAlpha_; }
  void setShowsAlpha(BOOL flag) { showsAlpha_ = flag; }

 private:
  BOOL showsAlpha_ = NO;
};

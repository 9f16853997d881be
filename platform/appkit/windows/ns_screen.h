// NSScreen: one display, as the display services list it.
//
// What the caller may rely on:
//  - screens() lists the displays in the display services' order, the main
//    display (whose lower-left corner is the origin) first.
//  - mainScreen() is the screen that holds the key window (the one with the
//    largest part of its frame), else the first screen; nil only when there
//    is no display at all.
//  - frame() is in global coordinates, y up. visibleFrame() is the part not
//    covered by panels of the desktop; the display services do not tell it
//    apart, so it is the whole frame.
//  - Screens are snapshots: a screen object keeps the frame it was made
//    with. Two screens are equal when they stand for the same display.
//  - When the display list changes, the application posts
//    NSApplicationDidChangeScreenParametersNotification (ns_application.h).
//  - Main thread, like every interface object (screens() reads the display
//    services, which any thread may ask).
#pragma once

#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_geometry.h"
#include "platform/graphics/cg_display_types.h"

class NSScreen : public NSObject {
  LP_OBJC_CLASS(NSScreen)
 public:
  static Ref<NSArray> screens();
  static Ref<NSScreen> mainScreen();
  // The screen of a display, or nil when there is no such display now.
  static Ref<NSScreen> screenForDisplay(CGDirectDisplayID display);
  // The screen that holds the largest part of rect, or nil when rect
  // touches no screen.
  static Ref<NSScreen> screenContainingRect(NSRect rect);

  NSRect frame() const { return frame_; }
  NSRect visibleFrame() const { return frame_; }
  CGDirectDisplayID displayID() const { return display_; }
  // deviceDescription: "NSScreenNumber" holds the display id.
  Ref<NSDictionary> deviceDescription() const;

  BOOL isEqual(const NSObject* other) const override;
  NSUInteger hash() const override { return display_; }
  std::string descriptionString() const override;

  NSScreen(CGDirectDisplayID display, NSRect frame) : display_(display), frame_(frame) {}
  NSScreen() = default;

 private:
  CGDirectDisplayID display_ = kCGNullDirectDisplay;
  NSRect frame_;
};

namespace lp {
// Whether any screen shows part of a frame (none when there are no screens).
bool frameIsOnAScreen(NSRect frame);
// The frame moved, keeping its size, as near to where it was as fits on
// area; a frame too wide keeps its left edge on the area and one too tall
// its top edge (the title bar), so the window can always be taken hold of.
NSRect moveFrameOntoArea(NSRect frame, NSRect area);
}  // namespace lp

#include "platform/appkit/ns_screen.h"

#include <cstdio>

#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_window.h"
#include "platform/foundation/ns_number.h"
#include "platform/graphics/display_services.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSScreen, NSObject)

Ref<NSArray> NSScreen::screens() {
  std::vector<Ref<NSObject>> out;
  for (const lp::DisplayInfo& d : lp::displayServices().displays()) out.push_back(makeRef<NSScreen>(d.id, d.frame));
  return NSArray::arrayWithVector(std::move(out));
}

Ref<NSScreen> NSScreen::screenContainingRect(NSRect rect) {
  Ref<NSScreen> best;
  double bestArea = 0;
  for (const lp::DisplayInfo& d : lp::displayServices().displays()) {
    const NSRect overlap = NSIntersectionRect(rect, d.frame);
    const double area = overlap.size.width * overlap.size.height;
    if (area > bestArea) {
      bestArea = area;
      best = makeRef<NSScreen>(d.id, d.frame);
    }
  }
  return best;
}

Ref<NSScreen> NSScreen::mainScreen() {
  if (NSWindow* key = NSApplication::sharedApplication()->keyWindow()) {
    if (Ref<NSScreen> screen = screenContainingRect(key->frame())) return screen;
  }
  const std::vector<lp::DisplayInfo> displays = lp::displayServices().displays();
  if (displays.empty()) return nullptr;
  return makeRef<NSScreen>(displays.front().id, displays.front().frame);
}

Ref<NSScreen> NSScreen::screenForDisplay(CGDirectDisplayID display) {
  for (const lp::DisplayInfo& d : lp::displayServices().displays()) {
    if (d.id == display) return makeRef<NSScreen>(d.id, d.frame);
  }
  return nullptr;
}

Ref<NSDictionary> NSScreen::deviceDescription() const {
  Ref<NSNumber> number = NSNumber::numberWithUnsignedLongLong(display_);
  return NSDictionary::dictionaryWithPairs({{LP_STR("NSScreenNumber"), number.get()}});
}

BOOL NSScreen::isEqual(const NSObject* other) const {
  const auto* screen = dynamic_cast<const NSScreen*>(other);
  return screen && screen->display_ == display_;
}

std::string NSScreen::descriptionString() const {
  char buf[128];
  std::snprintf(buf, sizeof buf, "<NSScreen %u: %g %g %g %g>", display_, frame_.origin.x, frame_.origin.y,
                frame_.size.width, frame_.size.height);
  return buf;
}

#include "platform/appkit/windows/ns_screen.h"

#include <algorithm>
#include <cstdio>

#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/windows/ns_window.h"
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

namespace lp {

bool frameIsOnAScreen(NSRect frame) {
  const Ref<NSArray> screens = NSScreen::screens();
  for (const Ref<NSObject>& s : *screens) {
    if (!NSIsEmptyRect(NSIntersectionRect(frame, static_cast<NSScreen*>(s.get())->frame()))) return true;
  }
  return false;
}

NSRect moveFrameOntoArea(NSRect frame, NSRect area) {
  NSRect r = frame;
  if (r.size.width >= area.size.width) {
    r.origin.x = NSMinX(area);
  } else {
    r.origin.x = std::clamp(r.origin.x, NSMinX(area), NSMaxX(area) - r.size.width);
  }
  if (r.size.height >= area.size.height) {
    r.origin.y = NSMaxY(area) - r.size.height;
  } else {
    r.origin.y = std::clamp(r.origin.y, NSMinY(area), NSMaxY(area) - r.size.height);
  }
  return r;
}

}  // namespace lp

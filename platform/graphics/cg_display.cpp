#include "platform/graphics/cg_display.h"

#include "platform/graphics/display_services.h"
#include "platform/runtime/lp_assert.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct Registration {
  CGDisplayReconfigurationCallBack callback;
  void* userInfo;
  friend bool operator==(const Registration&, const Registration&) = default;
};

// Main thread only, as the platform's callbacks are; the mutex is there so
// that a misplaced call from another thread cannot tear the list.
std::mutex callbacksMutex;
std::vector<Registration> callbacks;

}  // namespace

CGDirectDisplayID CGMainDisplayID() {
  const auto displays = lp::displayServices().displays();
  return displays.empty() ? kCGNullDirectDisplay : displays.front().id;
}

CGError CGGetActiveDisplayList(CGDisplayCount maxDisplays, CGDirectDisplayID* displays, CGDisplayCount* displayCount) {
  if (displayCount == nullptr) {
    return kCGErrorIllegalArgument;
  }
  const auto list = lp::displayServices().displays();
  if (displays == nullptr) {
    *displayCount = static_cast<CGDisplayCount>(list.size());
    return kCGErrorSuccess;
  }
  const auto count = std::min<std::size_t>(maxDisplays, list.size());
  for (std::size_t i = 0; i < count; ++i) {
    displays[i] = list[i].id;
  }
  *displayCount = static_cast<CGDisplayCount>(count);
  return kCGErrorSuccess;
}

CGRect CGDisplayBounds(CGDirectDisplayID display) {
  for (const auto& info : lp::displayServices().displays()) {
    if (info.id == display) {
      return info.frame;
    }
  }
  return CGRect{};
}

CGError CGDisplayRegisterReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* userInfo) {
  if (callback == nullptr) {
    return kCGErrorIllegalArgument;
  }
  std::lock_guard lock(callbacksMutex);
  const Registration entry{callback, userInfo};
  if (std::find(callbacks.begin(), callbacks.end(), entry) == callbacks.end()) {
    callbacks.push_back(entry);
  }
  return kCGErrorSuccess;
}

CGError CGDisplayRemoveReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* userInfo) {
  std::lock_guard lock(callbacksMutex);
  auto it = std::find(callbacks.begin(), callbacks.end(), Registration{callback, userInfo});
  if (it == callbacks.end()) {
    return kCGErrorIllegalArgument;
  }
  callbacks.erase(it);
  return kCGErrorSuccess;
}

namespace lp {

void notifyDisplaysReconfigured(const std::vector<DisplayChange>& changes) {
  for (const DisplayChange& change : changes) {
    // A callback may remove itself or others; each pass works on a copy
    // and skips the pairs removed meanwhile.
    std::vector<Registration> snapshot;
    {
      std::lock_guard lock(callbacksMutex);
      snapshot = callbacks;
    }
    for (const Registration& entry : snapshot) {
      {
        std::lock_guard lock(callbacksMutex);
        if (std::find(callbacks.begin(), callbacks.end(), entry) == callbacks.end()) {
          continue;
        }
      }
      entry.callback(change.display, change.flags, entry.userInfo);
    }
  }
}

}  // namespace lp

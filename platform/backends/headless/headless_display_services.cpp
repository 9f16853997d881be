#include "platform/backends/headless/headless_display_services.h"

#include "platform/backends/headless/headless_backend.h"
#include "platform/runtime/lp_assert.h"

#include <mutex>

namespace lp::headless {
namespace {

const char* const kDefaultProfile = "sRGB IEC61966-2.1";

class HeadlessDisplayServices final : public DisplayServices {
 public:
  std::vector<DisplayInfo> displays() override {
    std::lock_guard lock(mutex_);
    return displays_;
  }

  void setCursorVisible(CGDirectDisplayID display, bool visible) override {
    std::lock_guard lock(mutex_);
    cursorCalls_.push_back(RecordedCursorCall{display, visible});
    pointerShown_ = visible;
  }

  bool canFade() override {
    std::lock_guard lock(mutex_);
    return fadeSupported_;
  }

  void fade(double seconds, double startBlend, double endBlend, double red, double green, double blue,
            bool synchronous) override {
    std::lock_guard lock(mutex_);
    fades_.push_back(RecordedFade{seconds, startBlend, endBlend, red, green, blue, synchronous});
    blend_ = endBlend;
  }

  void setIdleInhibited(bool inhibited) override {
    std::lock_guard lock(mutex_);
    idleInhibited_ = inhibited;
  }

  std::optional<ColorProfileData> systemColorProfile() override {
    std::lock_guard lock(mutex_);
    return profile_;
  }

  // Replaces the list and says what changed for each display.
  std::vector<DisplayChange> replaceDisplays(std::vector<DisplayInfo> next) {
    std::lock_guard lock(mutex_);
    std::vector<DisplayChange> changes;
    auto find = [](const std::vector<DisplayInfo>& list, CGDirectDisplayID id) -> const DisplayInfo* {
      for (const auto& info : list) {
        if (info.id == id) {
          return &info;
        }
      }
      return nullptr;
    };
    const CGDirectDisplayID oldMain = displays_.empty() ? kCGNullDirectDisplay : displays_.front().id;
    const CGDirectDisplayID newMain = next.empty() ? kCGNullDirectDisplay : next.front().id;
    for (const auto& info : next) {
      CGDisplayChangeSummaryFlags flags = 0;
      if (const DisplayInfo* before = find(displays_, info.id)) {
        if (before->frame.origin != info.frame.origin) {
          flags |= kCGDisplayMovedFlag;
        }
        if (before->frame.size != info.frame.size || before->refreshRate != info.refreshRate) {
          flags |= kCGDisplaySetModeFlag;
        }
      } else {
        flags |= kCGDisplayAddFlag;
      }
      if (info.id == newMain && newMain != oldMain) {
        flags |= kCGDisplaySetMainFlag;
      }
      if (flags != 0) {
        changes.push_back(DisplayChange{info.id, flags});
      }
    }
    for (const auto& info : displays_) {
      if (find(next, info.id) == nullptr) {
        changes.push_back(DisplayChange{info.id, kCGDisplayRemoveFlag});
      }
    }
    displays_ = std::move(next);
    return changes;
  }

  void reset() {
    std::lock_guard lock(mutex_);
    displays_ = defaultDisplays();
    fadeSupported_ = true;
    fades_.clear();
    blend_ = 0;
    cursorCalls_.clear();
    pointerShown_ = true;
    profile_ = ColorProfileData{kDefaultProfile, {}};
    idleInhibited_ = false;
  }

  std::mutex mutex_;
  std::vector<DisplayInfo> displays_ = defaultDisplays();  // guarded by mutex_, as is all below
  bool fadeSupported_ = true;
  std::vector<RecordedFade> fades_;
  double blend_ = 0;
  std::vector<RecordedCursorCall> cursorCalls_;
  bool pointerShown_ = true;
  std::optional<ColorProfileData> profile_ = ColorProfileData{kDefaultProfile, {}};
  bool idleInhibited_ = false;
};

HeadlessDisplayServices* installed = nullptr;

HeadlessDisplayServices& services() {
  requireHeadlessBackend();
  LP_ASSERT(installed != nullptr, "headless: the display services are not installed");
  return *installed;
}

}  // namespace

std::unique_ptr<DisplayServices> makeHeadlessDisplayServices() {
  auto made = std::make_unique<HeadlessDisplayServices>();
  installed = made.get();
  return made;
}

std::vector<DisplayInfo> defaultDisplays() { return {DisplayInfo{1, CGRectMake(0, 0, 1920, 1080), 60.0}}; }

void setDisplays(std::vector<DisplayInfo> displays) {
  notifyDisplaysReconfigured(services().replaceDisplays(std::move(displays)));
}

void setFadeSupported(bool supported) {
  auto& s = services();
  std::lock_guard lock(s.mutex_);
  s.fadeSupported_ = supported;
}

std::vector<RecordedFade> recordedFades() {
  auto& s = services();
  std::lock_guard lock(s.mutex_);
  return s.fades_;
}

double displayBlend() {
  auto& s = services();
  std::lock_guard lock(s.mutex_);
  return s.blend_;
}

std::vector<RecordedCursorCall> recordedCursorCalls() {
  auto& s = services();
  std::lock_guard lock(s.mutex_);
  return s.cursorCalls_;
}

bool pointerShown() {
  auto& s = services();
  std::lock_guard lock(s.mutex_);
  return s.pointerShown_;
}

void setSystemColorProfile(std::optional<std::string> name, std::vector<std::uint8_t> icc) {
  auto& s = services();
  std::lock_guard lock(s.mutex_);
  if (name) {
    s.profile_ = ColorProfileData{std::move(*name), std::move(icc)};
  } else {
    s.profile_.reset();
  }
}

bool idleInhibited() {
  auto& s = services();
  std::lock_guard lock(s.mutex_);
  return s.idleInhibited_;
}

void resetDisplayServices() { services().reset(); }

}  // namespace lp::headless

#include "platform/graphics/cg_color_space.h"

#include "platform/graphics/display_services.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

using IccBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// A space made from a profile shares the profile's bytes, so closing the
// profile at once (as start-up does) keeps what the renderer matches to.
struct CGColorSpace {
  std::atomic<int> references{1};
  std::string name;
  IccBytes icc;
};

struct CMProfile {
  std::string name;
  IccBytes icc;
};

namespace {
std::atomic<std::size_t> liveSpaces{0};
std::atomic<std::size_t> liveProfiles{0};

CGColorSpaceRef makeSpace(std::string name, IccBytes icc = nullptr) {
  auto* space = new CGColorSpace;
  space->name = std::move(name);
  space->icc = std::move(icc);
  ++liveSpaces;
  return space;
}
}  // namespace

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return makeSpace("Device RGB"); }

CGColorSpaceRef CGColorSpaceCreateWithPlatformColorSpace(const void* platformColorSpaceReference) {
  if (platformColorSpaceReference == nullptr) {
    return nullptr;
  }
  const auto* profile = static_cast<const CMProfile*>(platformColorSpaceReference);
  return makeSpace(profile->name, profile->icc);
}

CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) {
  if (space != nullptr) {
    space->references.fetch_add(1, std::memory_order_relaxed);
  }
  return space;
}

void CGColorSpaceRelease(CGColorSpaceRef space) {
  if (space != nullptr && space->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete space;
    --liveSpaces;
  }
}

std::size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space) { return space != nullptr ? 3 : 0; }

CMError CMGetSystemProfile(CMProfileRef* profile) {
  if (profile == nullptr) {
    return cmParameterError;
  }
  *profile = nullptr;
  std::optional<lp::ColorProfileData> data = lp::displayServices().systemColorProfile();
  if (!data) {
    return cmProfileNotFound;
  }
  IccBytes icc;
  if (!data->icc.empty()) {
    icc = std::make_shared<const std::vector<std::uint8_t>>(std::move(data->icc));
  }
  *profile = new CMProfile{std::move(data->name), std::move(icc)};
  ++liveProfiles;
  return kCMNoErr;
}

CMError CMCloseProfile(CMProfileRef profile) {
  if (profile != nullptr) {
    delete profile;
    --liveProfiles;
  }
  return kCMNoErr;
}

namespace lp {

std::string colorSpaceName(CGColorSpaceRef space) { return space != nullptr ? space->name : std::string(); }

std::span<const std::uint8_t> colorSpaceICCProfile(CGColorSpaceRef space) {
  if (space == nullptr || !space->icc) {
    return {};
  }
  return {space->icc->data(), space->icc->size()};
}

std::string profileName(CMProfileRef profile) { return profile != nullptr ? profile->name : std::string(); }

std::size_t liveColorSpaceCount() { return liveSpaces.load(); }

std::size_t liveProfileCount() { return liveProfiles.load(); }

}  // namespace lp

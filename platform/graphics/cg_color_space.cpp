#include "platform/graphics/cg_color_space.h"

#include "platform/graphics/display_services.h"

#include <atomic>
#include <string>

struct CGColorSpace {
    std::atomic<int> references{1};
    std::string name;
};

struct CMProfile {
    std::string name;
};

namespace {
std::atomic<std::size_t> liveSpaces{0};
std::atomic<std::size_t> liveProfiles{0};

CGColorSpaceRef makeSpace(std::string name)
{
    auto* space = new CGColorSpace;
    space->name = std::move(name);
    ++liveSpaces;
    return space;
}
} // namespace

CGColorSpaceRef CGColorSpaceCreateDeviceRGB()
{
    return makeSpace("Device RGB");
}

CGColorSpaceRef CGColorSpaceCreateWithPlatformColorSpace(const void* platformColorSpaceReference)
{
    if (platformColorSpaceReference == nullptr) {
        return nullptr;
    }
    return makeSpace(static_cast<const CMProfile*>(platformColorSpaceReference)->name);
}

CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space)
{
    if (space != nullptr) {
        space->references.fetch_add(1, std::memory_order_relaxed);
    }
    return space;
}

void CGColorSpaceRelease(CGColorSpaceRef space)
{
    if (space != nullptr && space->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete space;
        --liveSpaces;
    }
}

std::size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space)
{
    return space != nullptr ? 3 : 0;
}

CMError CMGetSystemProfile(CMProfileRef* profile)
{
    if (profile == nullptr) {
        return cmParameterError;
    }
    *profile = nullptr;
    std::string name;
    if (!lp::displayServices().systemColorProfile(&name)) {
        return cmProfileNotFound;
    }
    *profile = new CMProfile{std::move(name)};
    ++liveProfiles;
    return kCMNoErr;
}

CMError CMCloseProfile(CMProfileRef profile)
{
    if (profile != nullptr) {
        delete profile;
        --liveProfiles;
    }
    return kCMNoErr;
}

namespace lp {

std::string colorSpaceName(CGColorSpaceRef space)
{
    return space != nullptr ? space->name : std::string();
}

std::string profileName(CMProfileRef profile)
{
    return profile != nullptr ? profile->name : std::string();
}

std::size_t liveColorSpaceCount()
{
    return liveSpaces.load();
}

std::size_t liveProfileCount()
{
    return liveProfiles.load();
}

} // namespace lp

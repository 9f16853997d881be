// Colour spaces and the colour-management system profile.
//
// A colour space is reference counted: each Create gives the caller one
// reference, CGColorSpaceRetain adds one, CGColorSpaceRelease drops one and
// frees the space with the last. A system profile is had with
// CMGetSystemProfile and closed with CMCloseProfile; a colour space made
// from it keeps what it needs, so the profile may be closed at once.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct CGColorSpace;
using CGColorSpaceRef = CGColorSpace*;

struct CMProfile;
using CMProfileRef = CMProfile*;

using CMError = std::int32_t;
inline constexpr CMError kCMNoErr = 0;
// No system profile to give.
inline constexpr CMError cmProfileNotFound = -175;
inline constexpr CMError cmParameterError = -4200;

// Any thread. A new device RGB colour space, one reference for the caller.
CGColorSpaceRef CGColorSpaceCreateDeviceRGB();

// Any thread. A colour space from a platform colour space (a CMProfileRef),
// one reference for the caller; nullptr for a null reference.
CGColorSpaceRef CGColorSpaceCreateWithPlatformColorSpace(const void* platformColorSpaceReference);

// Any thread. Adds a reference and returns `space`; null stays null.
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);

// Any thread. Drops a reference; null does nothing.
void CGColorSpaceRelease(CGColorSpaceRef space);

// Any thread. The number of colour components (3 for every RGB space), 0
// for null.
std::size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space);

// Main thread. The colour profile of the main display, open for the caller:
// kCMNoErr and `*profile` set, or cmProfileNotFound and `*profile` null when
// the backend has none, cmParameterError for a null `profile`.
CMError CMGetSystemProfile(CMProfileRef* profile);

// Any thread. Closes a profile; null does nothing. kCMNoErr.
CMError CMCloseProfile(CMProfileRef profile);

namespace lp {
// The space's name: "Device RGB", or the name of the profile it was made
// from. "" for null. Any thread.
std::string colorSpaceName(CGColorSpaceRef space);
// The ICC bytes of the display profile the space was made from; empty for
// device RGB, null, or a profile the window system named without giving
// its contents. Valid while the caller holds a reference to the space.
// Any thread.
std::span<const std::uint8_t> colorSpaceICCProfile(CGColorSpaceRef space);
// The profile's name, "" for null. Any thread.
std::string profileName(CMProfileRef profile);
// Live colour spaces and profiles of the process, for leak checks in tests.
std::size_t liveColorSpaceCount();
std::size_t liveProfileCount();
}  // namespace lp

// The application's icon, as the desktop shows it in task bars and window
// lists: the main bundle's Resources/<CFBundleIconFile> (".png" added when
// the name has no extension), any format the image codec reads, made into
// square images of the usual icon sizes up to its own.
#pragma once

#include <vector>

#include "platform/appkit/media/image_codec.h"

class NSBundle;

namespace lp::appkit {

// The sizes desktops ask for; an icon gets those not larger than itself
// (at least the smallest), largest first.
inline constexpr int kIconSizes[] = {256, 128, 64, 48, 32, 16};

// Square images of `icon` at each size it reaches, the picture scaled to fit
// and centred on transparent pixels (area-averaged when made smaller).
std::vector<RasterImage> iconSizesFor(const RasterImage& icon);

// The bundle's icon at every size; empty when the bundle names none. A
// named icon that cannot be read is logged in one line and gives none.
// Main thread (it may log).
std::vector<RasterImage> applicationIconFor(const NSBundle* bundle);

}  // namespace lp::appkit

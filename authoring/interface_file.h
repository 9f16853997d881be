// The bundle's main interface file, Contents/Resources/MainMenu.plist: the
// object the player's application creates at launch (its controller) and
// the main menu. "%@" in an item's title stands for the application's
// display name, which the player puts in at launch.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/foundation/ns_dictionary.h"

namespace lp::authoring {

// The application menu, titled "%@": "About %@", "Show Parameters…"
// (parameters:), a separator, "Hide %@" (Ctrl+H, hide:), "Quit %@" (Ctrl+Q,
// terminate:). The player removes the second and third items when the
// composition has no parameter panel. The "Help" menu: "%@ Help" (F1,
// showHelp:), removed by the player when Info.plist has no helpURL.
Ref<NSDictionary> defaultInterfaceFile();

// defaultInterfaceFile() as an XML property list.
std::vector<std::uint8_t> defaultInterfaceFileBytes();

}  // namespace lp::authoring

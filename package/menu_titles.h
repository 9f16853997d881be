// The application's display name in the main menu: every "%@" in the titles
// of the items one level below the menu bar becomes the display name.
#pragma once

#include "platform/appkit/menus/ns_menu.h"
#include "platform/foundation/ns_string.h"

namespace lp::stub {

// Top-level titles, empty titles (separators) and deeper submenus keep
// their titles; a top-level item without a submenu contributes nothing.
void replaceNamePlaceholders(NSMenu* mainMenu, NSString* displayName);

}  // namespace lp::stub

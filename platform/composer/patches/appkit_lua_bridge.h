// The bridge that plugs appkit's colours (NSColor) and events (NSEvent)
// into the Lua script core, for the script patch.
#pragma once

#include "platform/composer/lua/bridge.h"

namespace lp::composer {
// Lives for the process; any thread (it keeps no state).
lp::lua::Bridge& appkitLuaBridge();
}  // namespace lp::composer

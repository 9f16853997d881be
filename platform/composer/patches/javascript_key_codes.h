// The key codes a web page sees (KeyboardEvent.keyCode), by which
// Shadertoy's keyboard channel is indexed, for the platform's virtual key
// codes.
#pragma once

#include <cstdint>

namespace lp::composer {

// The JavaScript key code of the physical key, or -1 for a key without one.
int javascriptKeyCode(std::uint16_t virtualKeyCode);

}  // namespace lp::composer

// SDL's keys in the platform's terms: virtual key codes by physical place,
// modifier flags, and the characters a key stands for when it types none.
// Pure functions; any thread.
#pragma once

#include "platform/runtime/objc_types.h"

#include <SDL.h>

#include <cstdint>
#include <string>

namespace lp::sdl {

// The platform's virtual key code (key_codes.h) of a physical key; 0xFFFF
// for a key the platform has no code for.
std::uint16_t virtualKeyCode(SDL_Scancode scancode);

// NSEventModifierFlag* bits for SDL's modifier state, plus the numeric-pad
// and function-key flags the platform sets for such keys.
NSUInteger modifierFlags(Uint16 mod, SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN);

// Whether the key is a modifier alone (it reports as flags changed).
bool isModifierKey(SDL_Scancode scancode);

// The characters of a key as the key itself says, with no text input:
// control characters for Escape (27), Return (13), Tab (9), Backspace
// (127); the platform's private-use characters for arrows, function keys
// and the navigation keys; the layout's character for printable keys, in
// upper case with Shift (or Caps Lock) for letters. "" for keys that stand
// for nothing.
std::string keyCharacters(const SDL_Keysym& key);

// `codepoint` as UTF-8.
std::string utf8(unsigned codepoint);

}  // namespace lp::sdl

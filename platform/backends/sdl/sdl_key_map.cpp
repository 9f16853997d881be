#include "platform/backends/sdl/sdl_key_map.h"

#include "platform/appkit/views/key_codes.h"
#include "platform/appkit/views/ns_event_types.h"

namespace lp::sdl {

std::uint16_t virtualKeyCode(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_A:
      return kVK_ANSI_A;
    case SDL_SCANCODE_B:
      return kVK_ANSI_B;
    case SDL_SCANCODE_C:
      return kVK_ANSI_C;
    case SDL_SCANCODE_D:
      return kVK_ANSI_D;
    case SDL_SCANCODE_E:
      return kVK_ANSI_E;
    case SDL_SCANCODE_F:
      return kVK_ANSI_F;
    case SDL_SCANCODE_G:
      return kVK_ANSI_G;
    case SDL_SCANCODE_H:
      return kVK_ANSI_H;
    case SDL_SCANCODE_I:
      return kVK_ANSI_I;
    case SDL_SCANCODE_J:
      return kVK_ANSI_J;
    case SDL_SCANCODE_K:
      return kVK_ANSI_K;
    case SDL_SCANCODE_L:
      return kVK_ANSI_L;
    case SDL_SCANCODE_M:
      return kVK_ANSI_M;
    case SDL_SCANCODE_N:
      return kVK_ANSI_N;
    case SDL_SCANCODE_O:
      return kVK_ANSI_O;
    case SDL_SCANCODE_P:
      return kVK_ANSI_P;
    case SDL_SCANCODE_Q:
      return kVK_ANSI_Q;
    case SDL_SCANCODE_R:
      return kVK_ANSI_R;
    case SDL_SCANCODE_S:
      return kVK_ANSI_S;
    case SDL_SCANCODE_T:
      return kVK_ANSI_T;
    case SDL_SCANCODE_U:
      return kVK_ANSI_U;
    case SDL_SCANCODE_V:
      return kVK_ANSI_V;
    case SDL_SCANCODE_W:
      return kVK_ANSI_W;
    case SDL_SCANCODE_X:
      return kVK_ANSI_X;
    case SDL_SCANCODE_Y:
      return kVK_ANSI_Y;
    case SDL_SCANCODE_Z:
      return kVK_ANSI_Z;
    case SDL_SCANCODE_1:
      return kVK_ANSI_1;
    case SDL_SCANCODE_2:
      return kVK_ANSI_2;
    case SDL_SCANCODE_3:
      return kVK_ANSI_3;
    case SDL_SCANCODE_4:
      return kVK_ANSI_4;
    case SDL_SCANCODE_5:
      return kVK_ANSI_5;
    case SDL_SCANCODE_6:
      return kVK_ANSI_6;
    case SDL_SCANCODE_7:
      return kVK_ANSI_7;
    case SDL_SCANCODE_8:
      return kVK_ANSI_8;
    case SDL_SCANCODE_9:
      return kVK_ANSI_9;
    case SDL_SCANCODE_0:
      return kVK_ANSI_0;
    case SDL_SCANCODE_RETURN:
      return kVK_Return;
    case SDL_SCANCODE_KP_ENTER:
      return kVK_Return;
    case SDL_SCANCODE_ESCAPE:
      return kVK_Escape;
    case SDL_SCANCODE_BACKSPACE:
      return kVK_Delete;
    case SDL_SCANCODE_TAB:
      return kVK_Tab;
    case SDL_SCANCODE_SPACE:
      return kVK_Space;
    case SDL_SCANCODE_MINUS:
      return kVK_ANSI_Minus;
    case SDL_SCANCODE_EQUALS:
      return kVK_ANSI_Equal;
    case SDL_SCANCODE_LEFTBRACKET:
      return kVK_ANSI_LeftBracket;
    case SDL_SCANCODE_RIGHTBRACKET:
      return kVK_ANSI_RightBracket;
    case SDL_SCANCODE_BACKSLASH:
      return kVK_ANSI_Backslash;
    case SDL_SCANCODE_SEMICOLON:
      return kVK_ANSI_Semicolon;
    case SDL_SCANCODE_APOSTROPHE:
      return kVK_ANSI_Quote;
    case SDL_SCANCODE_GRAVE:
      return kVK_ANSI_Grave;
    case SDL_SCANCODE_COMMA:
      return kVK_ANSI_Comma;
    case SDL_SCANCODE_PERIOD:
      return kVK_ANSI_Period;
    case SDL_SCANCODE_SLASH:
      return kVK_ANSI_Slash;
    case SDL_SCANCODE_CAPSLOCK:
      return kVK_CapsLock;
    case SDL_SCANCODE_F1:
      return kVK_F1;
    case SDL_SCANCODE_F2:
      return kVK_F2;
    case SDL_SCANCODE_F3:
      return kVK_F3;
    case SDL_SCANCODE_F4:
      return kVK_F4;
    case SDL_SCANCODE_F5:
      return kVK_F5;
    case SDL_SCANCODE_F6:
      return kVK_F6;
    case SDL_SCANCODE_F7:
      return kVK_F7;
    case SDL_SCANCODE_F8:
      return kVK_F8;
    case SDL_SCANCODE_F9:
      return kVK_F9;
    case SDL_SCANCODE_F10:
      return kVK_F10;
    case SDL_SCANCODE_F11:
      return kVK_F11;
    case SDL_SCANCODE_F12:
      return kVK_F12;
    case SDL_SCANCODE_INSERT:
      return kVK_Help;
    case SDL_SCANCODE_HELP:
      return kVK_Help;
    case SDL_SCANCODE_HOME:
      return kVK_Home;
    case SDL_SCANCODE_PAGEUP:
      return kVK_PageUp;
    case SDL_SCANCODE_DELETE:
      return kVK_ForwardDelete;
    case SDL_SCANCODE_END:
      return kVK_End;
    case SDL_SCANCODE_PAGEDOWN:
      return kVK_PageDown;
    case SDL_SCANCODE_RIGHT:
      return kVK_RightArrow;
    case SDL_SCANCODE_LEFT:
      return kVK_LeftArrow;
    case SDL_SCANCODE_DOWN:
      return kVK_DownArrow;
    case SDL_SCANCODE_UP:
      return kVK_UpArrow;
    case SDL_SCANCODE_LCTRL:
      return kVK_Control;
    case SDL_SCANCODE_LSHIFT:
      return kVK_Shift;
    case SDL_SCANCODE_LALT:
      return kVK_Option;
    case SDL_SCANCODE_LGUI:
      return kVK_Command;
    case SDL_SCANCODE_RCTRL:
      return kVK_RightControl;
    case SDL_SCANCODE_RSHIFT:
      return kVK_RightShift;
    case SDL_SCANCODE_RALT:
      return kVK_RightOption;
    case SDL_SCANCODE_RGUI:
      return kVK_Command;
    // The keypad's keys share their main-keyboard codes' meaning; the
    // numeric-pad flag tells them apart.
    case SDL_SCANCODE_KP_1:
      return kVK_ANSI_1;
    case SDL_SCANCODE_KP_2:
      return kVK_ANSI_2;
    case SDL_SCANCODE_KP_3:
      return kVK_ANSI_3;
    case SDL_SCANCODE_KP_4:
      return kVK_ANSI_4;
    case SDL_SCANCODE_KP_5:
      return kVK_ANSI_5;
    case SDL_SCANCODE_KP_6:
      return kVK_ANSI_6;
    case SDL_SCANCODE_KP_7:
      return kVK_ANSI_7;
    case SDL_SCANCODE_KP_8:
      return kVK_ANSI_8;
    case SDL_SCANCODE_KP_9:
      return kVK_ANSI_9;
    case SDL_SCANCODE_KP_0:
      return kVK_ANSI_0;
    case SDL_SCANCODE_KP_PERIOD:
      return kVK_ANSI_Period;
    case SDL_SCANCODE_KP_MINUS:
      return kVK_ANSI_Minus;
    case SDL_SCANCODE_KP_DIVIDE:
      return kVK_ANSI_Slash;
    default:
      return 0xFFFF;
  }
}

bool isModifierKey(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_CAPSLOCK:
      return true;
    default:
      return false;
  }
}

NSUInteger modifierFlags(Uint16 mod, SDL_Scancode scancode) {
  NSUInteger flags = 0;
  if (mod & KMOD_SHIFT) {
    flags |= NSEventModifierFlagShift;
  }
  if (mod & KMOD_CTRL) {
    flags |= NSEventModifierFlagControl;
  }
  if (mod & KMOD_ALT) {
    flags |= NSEventModifierFlagOption;
  }
  if (mod & KMOD_GUI) {
    flags |= NSEventModifierFlagCommand;
  }
  if (mod & KMOD_CAPS) {
    flags |= NSEventModifierFlagCapsLock;
  }
  if (scancode >= SDL_SCANCODE_KP_DIVIDE && scancode <= SDL_SCANCODE_KP_PERIOD) {
    flags |= NSEventModifierFlagNumericPad;
  }
  if ((scancode >= SDL_SCANCODE_RIGHT && scancode <= SDL_SCANCODE_UP)) {
    flags |= NSEventModifierFlagNumericPad | NSEventModifierFlagFunction;
  }
  if ((scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) ||
      (scancode >= SDL_SCANCODE_INSERT && scancode <= SDL_SCANCODE_PAGEDOWN)) {
    flags |= NSEventModifierFlagFunction;
  }
  return flags;
}

std::string utf8(unsigned c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

std::string keyCharacters(const SDL_Keysym& key) {
  switch (key.scancode) {
    case SDL_SCANCODE_ESCAPE:
      return utf8(27);
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return utf8(13);
    case SDL_SCANCODE_TAB:
      return utf8(9);
    case SDL_SCANCODE_BACKSPACE:
      return utf8(127);
    case SDL_SCANCODE_DELETE:
      return utf8(NSDeleteFunctionKey);
    case SDL_SCANCODE_UP:
      return utf8(NSUpArrowFunctionKey);
    case SDL_SCANCODE_DOWN:
      return utf8(NSDownArrowFunctionKey);
    case SDL_SCANCODE_LEFT:
      return utf8(NSLeftArrowFunctionKey);
    case SDL_SCANCODE_RIGHT:
      return utf8(NSRightArrowFunctionKey);
    case SDL_SCANCODE_INSERT:
      return utf8(NSInsertFunctionKey);
    case SDL_SCANCODE_HOME:
      return utf8(NSHomeFunctionKey);
    case SDL_SCANCODE_END:
      return utf8(NSEndFunctionKey);
    case SDL_SCANCODE_PAGEUP:
      return utf8(NSPageUpFunctionKey);
    case SDL_SCANCODE_PAGEDOWN:
      return utf8(NSPageDownFunctionKey);
    default:
      break;
  }
  if (key.scancode >= SDL_SCANCODE_F1 && key.scancode <= SDL_SCANCODE_F12) {
    return utf8(NSF1FunctionKey + (key.scancode - SDL_SCANCODE_F1));
  }
  if (isModifierKey(key.scancode)) {
    return "";
  }
  const SDL_Keycode sym = key.sym;
  // Printable keys name their character (SDLK_a is 'a'); keys outside
  // Unicode carry SDLK_SCANCODE_MASK.
  if (sym <= 0 || (sym & SDLK_SCANCODE_MASK) != 0 || sym < 0x20 || sym == 0x7F) {
    return "";
  }
  unsigned c = static_cast<unsigned>(sym);
  const bool upper = ((key.mod & KMOD_SHIFT) != 0) != ((key.mod & KMOD_CAPS) != 0);
  if (upper && c >= 'a' && c <= 'z') {
    c -= 'a' - 'A';
  }
  return utf8(c);
}

}  // namespace lp::sdl

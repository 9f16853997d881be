#include "platform/composer/patches/javascript_key_codes.h"

#include <utility>

#include "platform/appkit/views/key_codes.h"

namespace lp::composer {

namespace {

constexpr std::pair<std::uint16_t, int> kKeys[] = {
    {kVK_ANSI_A, 65},
    {kVK_ANSI_B, 66},
    {kVK_ANSI_C, 67},
    {kVK_ANSI_D, 68},
    {kVK_ANSI_E, 69},
    {kVK_ANSI_F, 70},
    {kVK_ANSI_G, 71},
    {kVK_ANSI_H, 72},
    {kVK_ANSI_I, 73},
    {kVK_ANSI_J, 74},
    {kVK_ANSI_K, 75},
    {kVK_ANSI_L, 76},
    {kVK_ANSI_M, 77},
    {kVK_ANSI_N, 78},
    {kVK_ANSI_O, 79},
    {kVK_ANSI_P, 80},
    {kVK_ANSI_Q, 81},
    {kVK_ANSI_R, 82},
    {kVK_ANSI_S, 83},
    {kVK_ANSI_T, 84},
    {kVK_ANSI_U, 85},
    {kVK_ANSI_V, 86},
    {kVK_ANSI_W, 87},
    {kVK_ANSI_X, 88},
    {kVK_ANSI_Y, 89},
    {kVK_ANSI_Z, 90},
    {kVK_ANSI_0, 48},
    {kVK_ANSI_1, 49},
    {kVK_ANSI_2, 50},
    {kVK_ANSI_3, 51},
    {kVK_ANSI_4, 52},
    {kVK_ANSI_5, 53},
    {kVK_ANSI_6, 54},
    {kVK_ANSI_7, 55},
    {kVK_ANSI_8, 56},
    {kVK_ANSI_9, 57},
    {kVK_Return, 13},
    {kVK_Tab, 9},
    {kVK_Space, 32},
    {kVK_Delete, 8},
    {kVK_Escape, 27},
    {kVK_Shift, 16},
    {kVK_RightShift, 16},
    {kVK_Control, 17},
    {kVK_RightControl, 17},
    {kVK_Option, 18},
    {kVK_RightOption, 18},
    {kVK_CapsLock, 20},
    {kVK_Command, 91},
    {kVK_PageUp, 33},
    {kVK_PageDown, 34},
    {kVK_End, 35},
    {kVK_Home, 36},
    {kVK_LeftArrow, 37},
    {kVK_UpArrow, 38},
    {kVK_RightArrow, 39},
    {kVK_DownArrow, 40},
    {kVK_ForwardDelete, 46},
    {kVK_F1, 112},
    {kVK_F2, 113},
    {kVK_F3, 114},
    {kVK_F4, 115},
    {kVK_F5, 116},
    {kVK_F6, 117},
    {kVK_F7, 118},
    {kVK_F8, 119},
    {kVK_F9, 120},
    {kVK_F10, 121},
    {kVK_F11, 122},
    {kVK_F12, 123},
    {kVK_ANSI_Semicolon, 186},
    {kVK_ANSI_Equal, 187},
    {kVK_ANSI_Comma, 188},
    {kVK_ANSI_Minus, 189},
    {kVK_ANSI_Period, 190},
    {kVK_ANSI_Slash, 191},
    {kVK_ANSI_Grave, 192},
    {kVK_ANSI_LeftBracket, 219},
    {kVK_ANSI_Backslash, 220},
    {kVK_ANSI_RightBracket, 221},
    {kVK_ANSI_Quote, 222},
};

}  // namespace

int javascriptKeyCode(std::uint16_t virtualKeyCode) {
  for (const auto& [key, code] : kKeys) {
    if (key == virtualKeyCode) return code;
  }
  return -1;
}

}  // namespace lp::composer

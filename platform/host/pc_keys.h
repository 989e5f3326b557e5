// The PC's keys as the BIOS puts them in the keyboard buffer: a character and
// the key's scan code, or 0 and the scan code for an extended key.
#pragma once

#include <optional>
#include <string_view>

#include "platform/machine/keyboard.h"

namespace host {

using machine::PcKey;

// A printable ASCII character typed on the main block, with its key's scan code.
std::optional<PcKey> TypedKey(char ch);

// Alt with a letter, a digit or a punctuation key of the main block.
std::optional<PcKey> AltKey(char ch);

// The keys whose codes change with Shift, Ctrl or Alt beyond the character
// they type: cursor, editing and function keys, Tab, and the keypad (Center
// is keypad 5 with NumLock off, the Keypad keys are those with NumLock on).
// clang-format off
enum class Named {
  Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete, Center, Tab,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
  KeypadPoint, KeypadStar, KeypadMinus, KeypadPlus, KeypadSlash, KeypadEnter,
};
// clang-format on

// The one shift state the BIOS acts on: with several held, Alt wins over
// Ctrl, and Ctrl over Shift.
enum class Modifier { None, Shift, Ctrl, Alt };

// What the key gives with the modifier held. Where the PC has no code of its
// own for the combination it gives the key's nearest: the unmodified key.
PcKey NamedKey(Named key, Modifier modifier = Modifier::None);

// F1..F12.
std::optional<PcKey> FunctionKey(int number, Modifier modifier = Modifier::None);

inline constexpr PcKey kEscKey{27, 0x01};
inline constexpr PcKey kEnterKey{13, 0x1C};
inline constexpr PcKey kTabKey{9, 0x0F};
inline constexpr PcKey kBackspaceKey{8, 0x0E};
inline constexpr PcKey kCtrlCKey{3, 0x2E};

}  // namespace host

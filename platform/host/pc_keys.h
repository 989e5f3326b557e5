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

// F1..F12.
std::optional<PcKey> FunctionKey(int number);

enum class Named { Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete };
PcKey NamedKey(Named key);

inline constexpr PcKey kEscKey{27, 0x01};
inline constexpr PcKey kEnterKey{13, 0x1C};
inline constexpr PcKey kTabKey{9, 0x0F};
inline constexpr PcKey kBackspaceKey{8, 0x0E};
inline constexpr PcKey kCtrlCKey{3, 0x2E};

}  // namespace host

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

// A key of the PC's keyboard by its place, whatever the host's layout prints
// on it: the US layout the BIOS assumes. Named as a browser's
// KeyboardEvent.code names them, where it names them.
// clang-format off
enum class PhysicalKey {
  Escape, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, Digit0,
  Minus, Equal, Backspace, Tab,
  Q, W, E, R, T, Y, U, I, O, P, BracketLeft, BracketRight, Enter,
  A, S, D, F, G, H, J, K, L, Semicolon, Quote, Backquote, Backslash,
  Z, X, C, V, B, N, M, Comma, Period, Slash, Space,
  IntlBackslash,  // the 102nd key, between the left Shift and Z
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete,
  Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
  KeypadPoint, KeypadStar, KeypadMinus, KeypadPlus, KeypadSlash, KeypadEnter,
  PrintScreen, ScrollLock, Pause, CapsLock, NumLock,
  ShiftLeft, ShiftRight, ControlLeft, ControlRight, AltLeft, AltRight,
};
// clang-format on

// The modifier keys held and the lock states lit at a key press.
struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool caps_lock = false;
  bool num_lock = false;
};

// What a key press means to the PC: a key for the BIOS buffer, or Ctrl-Break
// (Ctrl with Pause/Break or Scroll Lock as on the PC, Pause/Break alone, and
// Ctrl+C, which DOS takes for a break too).
struct PcInput {
  enum class Kind { Key, Break };
  Kind kind = Kind::Key;
  PcKey key;
  friend bool operator==(const PcInput&, const PcInput&) = default;
};

// One press on its own; none for a key that types nothing (a modifier, a
// lock, Print Screen, Alt with a keypad digit).
std::optional<PcInput> PcInputOf(PhysicalKey key, Modifiers held);

// The keyboard across presses: Alt held with keypad digits types the
// character of that decimal code (modulo 256) when Alt is let go, as the
// BIOS does. A host gives it every press and every release of Alt.
class PhysicalKeyboard {
 public:
  std::optional<PcInput> Press(PhysicalKey key, Modifiers held);
  std::optional<PcInput> Release(PhysicalKey key);

 private:
  std::optional<int> alt_code_;
};

inline constexpr PcKey kEscKey{27, 0x01};
inline constexpr PcKey kEnterKey{13, 0x1C};
inline constexpr PcKey kTabKey{9, 0x0F};
inline constexpr PcKey kBackspaceKey{8, 0x0E};
inline constexpr PcKey kCtrlCKey{3, 0x2E};

}  // namespace host

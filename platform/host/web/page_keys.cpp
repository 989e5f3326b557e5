// KeyboardEvent.code names against the PC's keys.
#include "platform/host/web/page_keys.h"

#include <algorithm>
#include <utility>

namespace host {

namespace {

using enum PhysicalKey;

// clang-format off
constexpr std::pair<std::string_view, PhysicalKey> kCodes[] = {
  {"Escape", Escape}, {"Digit1", Digit1}, {"Digit2", Digit2}, {"Digit3", Digit3},
  {"Digit4", Digit4}, {"Digit5", Digit5}, {"Digit6", Digit6}, {"Digit7", Digit7},
  {"Digit8", Digit8}, {"Digit9", Digit9}, {"Digit0", Digit0}, {"Minus", Minus},
  {"Equal", Equal}, {"Backspace", Backspace}, {"Tab", Tab},
  {"KeyQ", Q}, {"KeyW", W}, {"KeyE", E}, {"KeyR", R}, {"KeyT", T}, {"KeyY", Y}, {"KeyU", U},
  {"KeyI", I}, {"KeyO", O}, {"KeyP", P}, {"BracketLeft", BracketLeft},
  {"BracketRight", BracketRight}, {"Enter", Enter},
  {"KeyA", A}, {"KeyS", S}, {"KeyD", D}, {"KeyF", F}, {"KeyG", G}, {"KeyH", H}, {"KeyJ", J},
  {"KeyK", K}, {"KeyL", L}, {"Semicolon", Semicolon}, {"Quote", Quote},
  {"Backquote", Backquote}, {"Backslash", Backslash},
  {"KeyZ", Z}, {"KeyX", X}, {"KeyC", C}, {"KeyV", V}, {"KeyB", B}, {"KeyN", N}, {"KeyM", M},
  {"Comma", Comma}, {"Period", Period}, {"Slash", Slash}, {"Space", Space},
  {"IntlBackslash", IntlBackslash},
  {"F1", F1}, {"F2", F2}, {"F3", F3}, {"F4", F4}, {"F5", F5}, {"F6", F6},
  {"F7", F7}, {"F8", F8}, {"F9", F9}, {"F10", F10}, {"F11", F11}, {"F12", F12},
  {"ArrowUp", Up}, {"ArrowDown", Down}, {"ArrowLeft", Left}, {"ArrowRight", Right},
  {"Home", Home}, {"End", End}, {"PageUp", PageUp}, {"PageDown", PageDown},
  {"Insert", Insert}, {"Delete", Delete},
  {"Numpad0", Keypad0}, {"Numpad1", Keypad1}, {"Numpad2", Keypad2}, {"Numpad3", Keypad3},
  {"Numpad4", Keypad4}, {"Numpad5", Keypad5}, {"Numpad6", Keypad6}, {"Numpad7", Keypad7},
  {"Numpad8", Keypad8}, {"Numpad9", Keypad9}, {"NumpadDecimal", KeypadPoint},
  {"NumpadMultiply", KeypadStar}, {"NumpadSubtract", KeypadMinus},
  {"NumpadAdd", KeypadPlus}, {"NumpadDivide", KeypadSlash}, {"NumpadEnter", KeypadEnter},
  {"PrintScreen", PrintScreen}, {"ScrollLock", ScrollLock}, {"Pause", Pause},
  {"CapsLock", CapsLock}, {"NumLock", NumLock},
  {"ShiftLeft", ShiftLeft}, {"ShiftRight", ShiftRight},
  {"ControlLeft", ControlLeft}, {"ControlRight", ControlRight},
  {"AltLeft", AltLeft}, {"AltRight", AltRight},
};
// clang-format on

}  // namespace

std::optional<PhysicalKey> PhysicalKeyOfCode(std::string_view code) {
  const auto* found = std::find_if(std::begin(kCodes), std::end(kCodes),
                                   [code](const auto& entry) { return entry.first == code; });
  if (found == std::end(kCodes)) return std::nullopt;
  return found->second;
}

}  // namespace host

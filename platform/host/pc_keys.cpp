// Scan codes of the PC keyboard's main block, function and cursor keys.
#include "platform/host/pc_keys.h"

#include <cctype>

namespace host {

namespace {

// The key of the main block that types ch, unshifted or shifted.
Byte ScanOfMainKey(char ch) {
  constexpr std::string_view kRows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`",
                                        "\\zxcvbnm,./"};
  constexpr std::string_view kShifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                           "|ZXCVBNM<>?"};
  constexpr Byte kFirstScan[] = {0x02, 0x10, 0x1E, 0x2B};
  for (int row = 0; row < 4; ++row) {
    for (const std::string_view keys : {kRows[row], kShifted[row]}) {
      const std::size_t at = keys.find(ch);
      if (at != std::string_view::npos) return Byte(kFirstScan[row] + at);
    }
  }
  return ch == ' ' ? 0x39 : 0;
}

}  // namespace

std::optional<PcKey> TypedKey(char ch) {
  if (ch < 0x20 || ch > 0x7E) return std::nullopt;
  return PcKey{Byte(ch), ScanOfMainKey(ch)};
}

std::optional<PcKey> AltKey(char ch) {
  const char lower = char(std::tolower(static_cast<unsigned char>(ch)));
  // Alt with a digit row key has codes of its own, 78h for Alt+1 to 83h for Alt+=.
  constexpr std::string_view kDigitRow = "1234567890-=";
  const std::size_t digit = kDigitRow.find(lower);
  if (digit != std::string_view::npos) return PcKey{0, Byte(0x78 + digit)};
  if (lower == ' ' || lower < 0x20 || lower > 0x7E) return std::nullopt;
  const Byte scan = ScanOfMainKey(lower);
  if (scan == 0) return std::nullopt;
  return PcKey{0, scan};
}

namespace {

// The BIOS's codes of each key: unmodified, with Shift, Ctrl and Alt. A
// character of 0 marks an extended key; { } marks a combination the PC gives
// nothing of its own for.
struct Codes {
  Named key;
  PcKey none, shift, ctrl, alt;
};

constexpr PcKey kNearest{};

constexpr Codes kCodes[] = {
    {Named::Up, {0, 0x48}, {0, 0x48}, {0, 0x8D}, {0, 0x98}},
    {Named::Down, {0, 0x50}, {0, 0x50}, {0, 0x91}, {0, 0xA0}},
    {Named::Left, {0, 0x4B}, {0, 0x4B}, {0, 0x73}, {0, 0x9B}},
    {Named::Right, {0, 0x4D}, {0, 0x4D}, {0, 0x74}, {0, 0x9D}},
    {Named::Home, {0, 0x47}, {0, 0x47}, {0, 0x77}, {0, 0x97}},
    {Named::End, {0, 0x4F}, {0, 0x4F}, {0, 0x75}, {0, 0x9F}},
    {Named::PageUp, {0, 0x49}, {0, 0x49}, {0, 0x84}, {0, 0x99}},
    {Named::PageDown, {0, 0x51}, {0, 0x51}, {0, 0x76}, {0, 0xA1}},
    {Named::Insert, {0, 0x52}, {0, 0x52}, {0, 0x92}, {0, 0xA2}},
    {Named::Delete, {0, 0x53}, {0, 0x53}, {0, 0x93}, {0, 0xA3}},
    {Named::Center, {0, 0x4C}, {'5', 0x4C}, {0, 0x8F}, kNearest},
    {Named::Tab, {9, 0x0F}, {0, 0x0F}, {0, 0x94}, {0, 0xA5}},
    {Named::F1, {0, 0x3B}, {0, 0x54}, {0, 0x5E}, {0, 0x68}},
    {Named::F2, {0, 0x3C}, {0, 0x55}, {0, 0x5F}, {0, 0x69}},
    {Named::F3, {0, 0x3D}, {0, 0x56}, {0, 0x60}, {0, 0x6A}},
    {Named::F4, {0, 0x3E}, {0, 0x57}, {0, 0x61}, {0, 0x6B}},
    {Named::F5, {0, 0x3F}, {0, 0x58}, {0, 0x62}, {0, 0x6C}},
    {Named::F6, {0, 0x40}, {0, 0x59}, {0, 0x63}, {0, 0x6D}},
    {Named::F7, {0, 0x41}, {0, 0x5A}, {0, 0x64}, {0, 0x6E}},
    {Named::F8, {0, 0x42}, {0, 0x5B}, {0, 0x65}, {0, 0x6F}},
    {Named::F9, {0, 0x43}, {0, 0x5C}, {0, 0x66}, {0, 0x70}},
    {Named::F10, {0, 0x44}, {0, 0x5D}, {0, 0x67}, {0, 0x71}},
    {Named::F11, {0, 0x85}, {0, 0x87}, {0, 0x89}, {0, 0x8B}},
    {Named::F12, {0, 0x86}, {0, 0x88}, {0, 0x8A}, {0, 0x8C}},
    // Alt with a keypad digit starts a character typed by its code, no key.
    {Named::Keypad0, {'0', 0x52}, {0, 0x52}, {0, 0x92}, kNearest},
    {Named::Keypad1, {'1', 0x4F}, {0, 0x4F}, {0, 0x75}, kNearest},
    {Named::Keypad2, {'2', 0x50}, {0, 0x50}, {0, 0x91}, kNearest},
    {Named::Keypad3, {'3', 0x51}, {0, 0x51}, {0, 0x76}, kNearest},
    {Named::Keypad4, {'4', 0x4B}, {0, 0x4B}, {0, 0x73}, kNearest},
    {Named::Keypad5, {'5', 0x4C}, {0, 0x4C}, {0, 0x8F}, kNearest},
    {Named::Keypad6, {'6', 0x4D}, {0, 0x4D}, {0, 0x74}, kNearest},
    {Named::Keypad7, {'7', 0x47}, {0, 0x47}, {0, 0x77}, kNearest},
    {Named::Keypad8, {'8', 0x48}, {0, 0x48}, {0, 0x8D}, kNearest},
    {Named::Keypad9, {'9', 0x49}, {0, 0x49}, {0, 0x84}, kNearest},
    {Named::KeypadPoint, {'.', 0x53}, {0, 0x53}, {0, 0x93}, kNearest},
    {Named::KeypadStar, {'*', 0x37}, kNearest, {0, 0x96}, {0, 0x37}},
    {Named::KeypadMinus, {'-', 0x4A}, kNearest, {0, 0x8E}, {0, 0x4A}},
    {Named::KeypadPlus, {'+', 0x4E}, kNearest, {0, 0x90}, {0, 0x4E}},
    // Keypad / and Enter as the standard read gives them, with the scan codes
    // of the main block's / and Enter.
    {Named::KeypadSlash, {'/', 0x35}, kNearest, {0, 0x95}, {0, 0xA4}},
    {Named::KeypadEnter, {13, 0x1C}, kNearest, {10, 0x1C}, {0, 0xA6}},
};

}  // namespace

PcKey NamedKey(Named key, Modifier modifier) {
  for (const Codes& codes : kCodes) {
    if (codes.key != key) continue;
    const PcKey& found = modifier == Modifier::Shift  ? codes.shift
                         : modifier == Modifier::Ctrl ? codes.ctrl
                         : modifier == Modifier::Alt  ? codes.alt
                                                      : codes.none;
    return found == kNearest ? codes.none : found;
  }
  return {};
}

std::optional<PcKey> FunctionKey(int number, Modifier modifier) {
  if (number < 1 || number > 12) return std::nullopt;
  return NamedKey(Named(int(Named::F1) + number - 1), modifier);
}

}  // namespace host

// Scan codes of the PC keyboard's main block, function and cursor keys, and
// what each physical key gives with the modifiers held.
#include "platform/host/core/pc_keys.h"

#include <cctype>
#include <utility>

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

// ---- Physical keys ----

namespace {

// The character a main block key types unshifted on the US layout.
std::optional<char> MainBlockChar(PhysicalKey key) {
  using P = PhysicalKey;
  const int k = int(key);
  if (k >= int(P::Digit1) && k <= int(P::Digit9)) return char('1' + (k - int(P::Digit1)));
  switch (key) {
    case P::Digit0: return '0';
    case P::Minus: return '-';
    case P::Equal: return '=';
    case P::BracketLeft: return '[';
    case P::BracketRight: return ']';
    case P::Semicolon: return ';';
    case P::Quote: return '\'';
    case P::Backquote: return '`';
    case P::Backslash: return '\\';
    case P::Comma: return ',';
    case P::Period: return '.';
    case P::Slash: return '/';
    case P::Space: return ' ';
    default: break;
  }
  constexpr std::string_view kLetters = "qwertyuiopasdfghjklzxcvbnm";
  constexpr P kFirst[] = {P::Q, P::A, P::Z};
  constexpr P kLast[] = {P::P, P::L, P::M};
  std::size_t offset = 0;
  for (int row = 0; row < 3; ++row) {
    if (k >= int(kFirst[row]) && k <= int(kLast[row])) {
      return kLetters[offset + std::size_t(k - int(kFirst[row]))];
    }
    offset += std::size_t(int(kLast[row]) - int(kFirst[row]) + 1);
  }
  return std::nullopt;
}

// The shifted character of an unshifted one of the main block.
char Shifted(char ch) {
  constexpr std::string_view kPlain = "1234567890-=[];'`\\,./";
  constexpr std::string_view kShift = "!@#$%^&*()_+{}:\"~|<>?";
  if (ch >= 'a' && ch <= 'z') return char(ch - 'a' + 'A');
  const std::size_t at = kPlain.find(ch);
  return at == std::string_view::npos ? ch : kShift[at];
}

// Ctrl with a main block key that has a control character of its own.
std::optional<PcKey> CtrlMainKey(char ch) {
  if (ch >= 'a' && ch <= 'z') return PcKey{Byte(ch - 'a' + 1), TypedKey(ch)->scan};
  switch (ch) {
    case '2': return PcKey{0, 0x03};
    case '6': return PcKey{0x1E, 0x07};
    case '-': return PcKey{0x1F, 0x0C};
    case '[': return PcKey{0x1B, 0x1A};
    case ']': return PcKey{0x1D, 0x1B};
    case '\\': return PcKey{0x1C, 0x2B};
    default: return std::nullopt;
  }
}

Modifier OneModifier(Modifiers held) {
  if (held.alt) return Modifier::Alt;
  if (held.ctrl) return Modifier::Ctrl;
  if (held.shift) return Modifier::Shift;
  return Modifier::None;
}

PcInput AsKey(PcKey key) { return {PcInput::Kind::Key, key}; }

std::optional<PcKey> MainBlockKey(char ch, Modifiers held) {
  switch (OneModifier(held)) {
    case Modifier::Alt:
      if (ch == ' ') return PcKey{' ', 0x39};
      return AltKey(ch);
    case Modifier::Ctrl:
      if (ch == ' ') return PcKey{' ', 0x39};
      // Where Ctrl has no character of its own the key types as it does alone.
      if (const auto key = CtrlMainKey(ch)) return key;
      return TypedKey(ch);
    case Modifier::Shift:
    case Modifier::None: break;
  }
  const bool letter = ch >= 'a' && ch <= 'z';
  const bool upper = held.shift != (letter && held.caps_lock);
  return TypedKey(upper ? Shifted(ch) : ch);
}

// The keys whose codes the Named table holds, the keypad aside.
std::optional<Named> NamedOf(PhysicalKey key) {
  using P = PhysicalKey;
  const int k = int(key);
  if (k >= int(P::F1) && k <= int(P::F12)) return Named(int(Named::F1) + (k - int(P::F1)));
  switch (key) {
    case P::Up: return Named::Up;
    case P::Down: return Named::Down;
    case P::Left: return Named::Left;
    case P::Right: return Named::Right;
    case P::Home: return Named::Home;
    case P::End: return Named::End;
    case P::PageUp: return Named::PageUp;
    case P::PageDown: return Named::PageDown;
    case P::Insert: return Named::Insert;
    case P::Delete: return Named::Delete;
    case P::Tab: return Named::Tab;
    case P::KeypadStar: return Named::KeypadStar;
    case P::KeypadMinus: return Named::KeypadMinus;
    case P::KeypadPlus: return Named::KeypadPlus;
    case P::KeypadSlash: return Named::KeypadSlash;
    case P::KeypadEnter: return Named::KeypadEnter;
    default: return std::nullopt;
  }
}

bool IsKeypadDigitOrPoint(PhysicalKey key) {
  return (int(key) >= int(PhysicalKey::Keypad0) && int(key) <= int(PhysicalKey::Keypad9)) ||
         key == PhysicalKey::KeypadPoint;
}

// A keypad key that NumLock turns into a cursor or editing key.
PcKey KeypadKey(PhysicalKey key, Modifiers held) {
  const Named digit = key == PhysicalKey::KeypadPoint
                          ? Named::KeypadPoint
                          : Named(int(Named::Keypad0) + (int(key) - int(PhysicalKey::Keypad0)));
  const Modifier modifier = OneModifier(held);
  if (modifier == Modifier::Ctrl || modifier == Modifier::Alt) return NamedKey(digit, modifier);
  // Shift reverses NumLock for the keypad.
  if (held.num_lock != held.shift) return NamedKey(digit);
  constexpr Named kCursor[] = {Named::Insert, Named::End,    Named::Down,  Named::PageDown,
                               Named::Left,   Named::Center, Named::Right, Named::Home,
                               Named::Up,     Named::PageUp};
  if (key == PhysicalKey::KeypadPoint) return NamedKey(Named::Delete);
  return NamedKey(kCursor[int(key) - int(PhysicalKey::Keypad0)]);
}

}  // namespace

std::optional<PcInput> PcInputOf(PhysicalKey key, Modifiers held) {
  using P = PhysicalKey;
  const Modifier modifier = OneModifier(held);
  if (key == P::Pause) return PcInput{PcInput::Kind::Break, {}};
  if (key == P::ScrollLock) {
    if (modifier == Modifier::Ctrl) return PcInput{PcInput::Kind::Break, {}};
    return std::nullopt;
  }
  if (key == P::C && modifier == Modifier::Ctrl) return PcInput{PcInput::Kind::Break, {}};
  if (const auto ch = MainBlockChar(key)) {
    if (const auto pc = MainBlockKey(*ch, held)) return AsKey(*pc);
    return std::nullopt;
  }
  if (IsKeypadDigitOrPoint(key)) {
    // Alt with a keypad digit starts a character typed by its code.
    if (modifier == Modifier::Alt && key != P::KeypadPoint) return std::nullopt;
    return AsKey(KeypadKey(key, held));
  }
  if (const auto named = NamedOf(key)) return AsKey(NamedKey(*named, modifier));
  switch (key) {
    case P::Escape: return AsKey(modifier == Modifier::Alt ? PcKey{0, 0x01} : kEscKey);
    case P::Enter:
      if (modifier == Modifier::Alt) return AsKey({0, 0x1C});
      if (modifier == Modifier::Ctrl) return AsKey({'\n', 0x1C});
      return AsKey(kEnterKey);
    case P::Backspace:
      if (modifier == Modifier::Alt) return AsKey({0, 0x0E});
      if (modifier == Modifier::Ctrl) return AsKey({0x7F, 0x0E});
      return AsKey(kBackspaceKey);
    case P::IntlBackslash:
      if (modifier == Modifier::Alt) return std::nullopt;
      if (modifier == Modifier::Ctrl) return AsKey({0x1C, 0x56});
      return AsKey({Byte(held.shift ? '|' : '\\'), 0x56});
    case P::PrintScreen:
      // Ctrl+PrtSc is the one combination of the key that reaches the buffer.
      if (modifier == Modifier::Ctrl) return AsKey({0, 0x72});
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::optional<PcInput> PhysicalKeyboard::Press(PhysicalKey key, Modifiers held) {
  const bool digit = int(key) >= int(PhysicalKey::Keypad0) && int(key) <= int(PhysicalKey::Keypad9);
  if (held.alt && digit) {
    // The BIOS keeps the low byte of the code as it goes.
    alt_code_ = (alt_code_.value_or(0) * 10 + (int(key) - int(PhysicalKey::Keypad0))) % 256;
    return std::nullopt;
  }
  // Any other key ends a code being typed, without its character.
  if (key != PhysicalKey::AltLeft && key != PhysicalKey::AltRight) alt_code_.reset();
  return PcInputOf(key, held);
}

std::optional<PcInput> PhysicalKeyboard::Release(PhysicalKey key) {
  if (key != PhysicalKey::AltLeft && key != PhysicalKey::AltRight) return std::nullopt;
  const std::optional<int> code = std::exchange(alt_code_, std::nullopt);
  // A code of 0 types nothing on the PC.
  if (!code || *code == 0) return std::nullopt;
  return PcInput{PcInput::Kind::Key, {Byte(*code), 0}};
}

}  // namespace host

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

std::optional<PcKey> FunctionKey(int number) {
  if (number >= 1 && number <= 10) return PcKey{0, Byte(0x3A + number)};
  if (number == 11 || number == 12) return PcKey{0, Byte(0x85 + number - 11)};
  return std::nullopt;
}

PcKey NamedKey(Named key) {
  switch (key) {
    case Named::Up: return {0, 0x48};
    case Named::Down: return {0, 0x50};
    case Named::Left: return {0, 0x4B};
    case Named::Right: return {0, 0x4D};
    case Named::Home: return {0, 0x47};
    case Named::End: return {0, 0x4F};
    case Named::PageUp: return {0, 0x49};
    case Named::PageDown: return {0, 0x51};
    case Named::Insert: return {0, 0x52};
    case Named::Delete: return {0, 0x53};
  }
  return {};
}

}  // namespace host

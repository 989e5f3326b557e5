// The code page 437 glyph table.
#include "platform/host/core/cp437.h"

#include <array>

namespace host {

namespace {

// Indexed by the byte itself, 0 to 1Fh, so the order is the meaning. Entry 0 is a space, the same
// glyph as 20h.
constexpr std::array<char32_t, 32> kControlGlyphs{
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};

// Indexed by the byte less 80h: the first glyph is that of 80h, the last that of FFh.
constexpr std::u32string_view kHighGlyphs =
    U"\u00C7\u00FC\u00E9\u00E2\u00E4\u00E0\u00E5\u00E7\u00EA\u00EB\u00E8\u00EF\u00EE\u00EC\u00C4"
    U"\u00C5"
    U"\u00C9\u00E6\u00C6\u00F4\u00F6\u00F2\u00FB\u00F9\u00FF\u00D6\u00DC\u00A2\u00A3\u00A5\u20A7"
    U"\u0192"
    U"\u00E1\u00ED\u00F3\u00FA\u00F1\u00D1\u00AA\u00BA\u00BF\u2310\u00AC\u00BD\u00BC\u00A1\u00AB"
    U"\u00BB"
    U"\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255D\u255C\u255B"
    U"\u2510"
    U"\u2514\u2534\u252C\u251C\u2500\u253C\u255E\u255F\u255A\u2554\u2569\u2566\u2560\u2550\u256C"
    U"\u2567"
    U"\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256B\u256A\u2518\u250C\u2588\u2584\u258C\u2590"
    U"\u2580"
    U"\u03B1\u00DF\u0393\u03C0\u03A3\u03C3\u00B5\u03C4\u03A6\u0398\u03A9\u03B4\u221E\u03C6\u03B5"
    U"\u2229"
    U"\u2261\u00B1\u2265\u2264\u2320\u2321\u00F7\u2248\u00B0\u2219\u00B7\u221A\u207F\u00B2\u25A0"
    U"\u00A0";

// A dropped or doubled glyph would shift all those after it and could put the last index out of
// range; this catches a wrong count, though not a wrong order.
static_assert(kHighGlyphs.size() == 128);

}  // namespace

char32_t Cp437Glyph(Byte ch) {
  if (ch < 0x20) return kControlGlyphs[ch];
  if (ch == 0x7F) return U'\u2302';
  if (ch < 0x80) return char32_t(ch);
  return kHighGlyphs[ch - 0x80];
}

std::optional<Byte> Cp437FromCodePoint(char32_t code) {
  if (code == U' ') return Byte(' ');
  // Starts at 1 because byte 0 also draws as a space. The lowest byte with the glyph wins.
  for (int ch = 1; ch < 0x100; ++ch) {
    if (Cp437Glyph(Byte(ch)) == code) return Byte(ch);
  }
  return std::nullopt;
}

std::optional<Byte> Cp437TypedFromCodePoint(char32_t code) {
  const std::optional<Byte> ch = Cp437FromCodePoint(code);
  // U+2190 is found as 1Bh and U+2302 as 7Fh, and both are refused here.
  if (!ch || *ch < 0x20 || *ch == 0x7F) return std::nullopt;
  return ch;
}

std::optional<std::string> Cp437FromUtf8(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Step step = DecodeUtf8(utf8.substr(i));
    // One malformed sequence gives up the whole text, not just that character.
    if (step.result != Utf8Step::Result::Char) return std::nullopt;
    // Advanced before the branch below, whose continue would otherwise read the same character for
    // ever.
    i += step.length;
    // Control characters of the file are shown as blanks, never stored raw.
    if (step.code < 0x20 || step.code == 0x7F) {
      out += ' ';
      continue;
    }
    // Each code point becomes one byte: U+00E9, two bytes of UTF-8, is stored as 82h, and U+20AC,
    // which the table lacks, as '?'.
    out += char(Cp437FromCodePoint(step.code).value_or('?'));
  }
  return out;
}

}  // namespace host

// Colours as the adapter shows them, in the terminal's colour model.
#include "platform/host/terminal/colors.h"

#include <charconv>
#include <iterator>
#include <string_view>

namespace host {

namespace {

int Distance(machine::Rgb a, machine::Rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

constexpr std::array<int, 6> kCubeLevels{0, 95, 135, 175, 215, 255};

// The 16 colours as a VGA shows them, the terminal's usual defaults.
constexpr std::array<machine::Rgb, 16> kAnsi16{{{0, 0, 0},
                                                {0xAA, 0, 0},
                                                {0, 0xAA, 0},
                                                {0xAA, 0x55, 0},
                                                {0, 0, 0xAA},
                                                {0xAA, 0, 0xAA},
                                                {0, 0xAA, 0xAA},
                                                {0xAA, 0xAA, 0xAA},
                                                {0x55, 0x55, 0x55},
                                                {0xFF, 0x55, 0x55},
                                                {0x55, 0xFF, 0x55},
                                                {0xFF, 0xFF, 0x55},
                                                {0x55, 0x55, 0xFF},
                                                {0xFF, 0x55, 0xFF},
                                                {0x55, 0xFF, 0xFF},
                                                {0xFF, 0xFF, 0xFF}}};

machine::Rgb Color256(int index) {
  if (index < 16) return kAnsi16[std::size_t(index)];
  if (index < 232) {
    const int i = index - 16;
    return {Byte(kCubeLevels[std::size_t(i / 36)]), Byte(kCubeLevels[std::size_t(i / 6 % 6)]),
            Byte(kCubeLevels[std::size_t(i % 6)])};
  }
  const auto level = Byte(8 + 10 * (index - 232));
  return {level, level, level};
}

// Appends the SGR parameters of one colour. Built by appending, never by
// concatenating temporaries, which g++ 12 at -O3 warns about falsely.
void AppendColorSgr(std::string& sgr, machine::Rgb rgb, ColorMode mode, bool background) {
  const auto number = [&sgr](int n) {
    char digits[8];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), n).ptr;
    sgr.append(digits, end);
  };
  switch (mode) {
    case ColorMode::TrueColor:
      sgr.append(background ? "48;2;" : "38;2;");
      number(rgb.r);
      sgr.push_back(';');
      number(rgb.g);
      sgr.push_back(';');
      number(rgb.b);
      return;
    case ColorMode::Palette256:
      sgr.append(background ? "48;5;" : "38;5;");
      number(Nearest256(rgb));
      return;
    case ColorMode::Ansi16: {
      const int n = Nearest16(rgb);
      number((n < 8 ? 30 : 90) + (background ? 10 : 0) + n % 8);
      return;
    }
  }
}

}  // namespace

CellLook LookOf(Byte attr, const std::array<Byte, 16>& palette, bool blink) {
  CellLook look;
  look.fore = machine::PaletteRgb(palette[attr & 0x0F]);
  const int back = blink ? (attr >> 4) & 0x07 : (attr >> 4) & 0x0F;
  look.back = machine::PaletteRgb(palette[std::size_t(back)]);
  look.blinking = blink && (attr & 0x80) != 0;
  look.terminal_default = attr == 0x07 && palette[7] == 7 && palette[0] == 0;
  return look;
}

std::string SgrFor(const CellLook& look, ColorMode mode) {
  std::string sgr = "\x1b[0";
  if (!look.terminal_default) {
    sgr.push_back(';');
    AppendColorSgr(sgr, look.fore, mode, false);
    sgr.push_back(';');
    AppendColorSgr(sgr, look.back, mode, true);
  }
  if (look.blinking) sgr.append(";5");
  sgr.push_back('m');
  return sgr;
}

int Nearest256(machine::Rgb rgb) {
  int best = 16;
  for (int i = 16; i < 256; ++i) {
    if (Distance(Color256(i), rgb) < Distance(Color256(best), rgb)) best = i;
  }
  return best;
}

int Nearest16(machine::Rgb rgb) {
  int best = 0;
  for (int i = 1; i < 16; ++i) {
    if (Distance(kAnsi16[std::size_t(i)], rgb) < Distance(kAnsi16[std::size_t(best)], rgb))
      best = i;
  }
  return best;
}

ColorMode ColorModeFromEnvironment(const char* colorterm, const char* term) {
  const std::string_view ct = colorterm ? colorterm : "";
  if (ct == "truecolor" || ct == "24bit") return ColorMode::TrueColor;
  const std::string_view t = term ? term : "";
  if (t.find("256color") != std::string_view::npos) return ColorMode::Palette256;
  return ColorMode::Ansi16;
}

}  // namespace host

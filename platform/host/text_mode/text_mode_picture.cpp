// Drawing the text screen as a VGA does: each cell's glyph in its attribute's
// colours through the palette registers, blink, and the cursor.
#include "platform/host/text_mode/text_mode_picture.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/host/text_mode/cursor_shape.h"
#include "platform/host/text_mode/vga_font.h"

namespace host {

namespace {

constexpr std::int64_t kDotsPerFrame = machine::kDotsPerLine * machine::kLinesPerFrame;
constexpr std::int64_t kCursorBlinkFrames = 8;
constexpr std::int64_t kCharacterBlinkFrames = 16;

constexpr Byte kBlinkBit = 0x80;
// The line-drawing characters, whose ninth column continues their eighth so
// that lines join across cells.
constexpr Byte kFirstLineDrawing = 0xC0, kLastLineDrawing = 0xDF;

// The monochrome display's attributes and its two levels of green.
constexpr Byte kMonoColorBits = 0x77;
constexpr Byte kMonoHidden = 0x00, kMonoReverse = 0x70;
constexpr Byte kMonoUnderlineColor = 0x01;
constexpr Byte kMonoIntensity = 0x08;
constexpr int kMonoUnderlineLine = 13;
constexpr machine::Rgb kMonoNormal{0x00, 0xAA, 0x00};
constexpr machine::Rgb kMonoBright{0x55, 0xFF, 0x55};
constexpr machine::Rgb kBlack{};

using Pixel = std::array<std::uint8_t, kPictureBytesPerPixel>;

constexpr Pixel PixelOf(machine::Rgb rgb) { return {rgb.r, rgb.g, rgb.b, 0xFF}; }

// A cell's colours as drawn now, the cursor's (the foreground's, whatever
// the character's blink), and whether it is underlined.
struct CellLook {
  Pixel foreground;
  Pixel background;
  Pixel cursor;
  bool underline = false;
};

CellLook ColorLook(const Screen& screen, Byte attr, BlinkPhase phase) {
  const Byte background_bits = screen.blink ? Byte((attr >> 4) & 0x07) : Byte(attr >> 4);
  const Pixel background = PixelOf(machine::PaletteRgb(screen.palette[background_bits]));
  const Pixel foreground = PixelOf(machine::PaletteRgb(screen.palette[attr & 0x0F]));
  const bool hidden = screen.blink && (attr & kBlinkBit) && !phase.characters_shown;
  return {hidden ? background : foreground, background, foreground};
}

CellLook MonochromeLook(const Screen& screen, Byte attr, BlinkPhase phase) {
  const bool bright_background = !screen.blink && (attr & kBlinkBit);
  CellLook look{PixelOf(kBlack), PixelOf(kBlack), PixelOf(kMonoNormal)};
  switch (attr & kMonoColorBits) {
    case kMonoHidden: return look;
    case kMonoReverse:
      look.background = PixelOf(bright_background ? kMonoBright : kMonoNormal);
      break;
    default:
      look.foreground = PixelOf((attr & kMonoIntensity) ? kMonoBright : kMonoNormal);
      look.cursor = look.foreground;
      look.underline = (attr & 0x07) == kMonoUnderlineColor;
  }
  if (screen.blink && (attr & kBlinkBit) && !phase.characters_shown) {
    look.foreground = look.background;
  }
  return look;
}

void Put(Picture& picture, int x, int y, const Pixel& pixel) {
  const std::size_t at = (std::size_t(y) * kPictureWidth + std::size_t(x)) * kPictureBytesPerPixel;
  std::memcpy(&picture.rgba[at], pixel.data(), pixel.size());
}

// Glyph rows as 9 pixels wide, bit 8 the leftmost.
std::uint16_t CellRow(Byte ch, Byte glyph_row) {
  const bool continues = ch >= kFirstLineDrawing && ch <= kLastLineDrawing;
  return std::uint16_t(glyph_row << 1 | (continues ? (glyph_row & 1) : 0));
}

constexpr std::uint16_t kAllDots = (1 << kCellWidth) - 1;

void DrawCell(Picture& picture, int col, int row, Byte ch, const CellLook& look,
              std::optional<CursorLines> cursor) {
  const Glyph& glyph = kVgaFont[ch];
  for (int line = 0; line < kCellHeight; ++line) {
    const int y = row * kCellHeight + line;
    if (cursor && line >= cursor->first && line <= cursor->last) {
      for (int dot = 0; dot < kCellWidth; ++dot)
        Put(picture, col * kCellWidth + dot, y, look.cursor);
      continue;
    }
    std::uint16_t bits = CellRow(ch, glyph[std::size_t(line)]);
    if (look.underline && line == kMonoUnderlineLine) bits = kAllDots;
    for (int dot = 0; dot < kCellWidth; ++dot) {
      const bool lit = (bits >> (kCellWidth - 1 - dot)) & 1;
      Put(picture, col * kCellWidth + dot, y, lit ? look.foreground : look.background);
    }
  }
}

}  // namespace

BlinkPhase BlinkPhaseAt(machine::Nanos at) {
  const std::int64_t frame = machine::DotsAt(std::max<machine::Nanos>(at, 0)) / kDotsPerFrame;
  return {(frame / kCharacterBlinkFrames) % 2 == 0, (frame / kCursorBlinkFrames) % 2 == 0};
}

Picture DrawTextMode(const Screen& screen, BlinkPhase phase) {
  Picture picture;
  picture.rgba.resize(std::size_t(kPictureWidth) * kPictureHeight * kPictureBytesPerPixel);
  const bool monochrome = screen.adapter == machine::AdapterKind::Monochrome;
  const std::optional<CursorLines> cursor_lines =
      phase.cursor_shown && screen.cursor_visible
          ? CursorScanLines(screen.cursor_start, screen.cursor_end)
          : std::nullopt;
  for (int row = 1; row <= machine::kRows; ++row) {
    for (int col = 1; col <= machine::kColumns; ++col) {
      const Byte attr = screen.Attr(col, row);
      const CellLook look =
          monochrome ? MonochromeLook(screen, attr, phase) : ColorLook(screen, attr, phase);
      const bool has_cursor = col == screen.cursor_col && row == screen.cursor_row;
      DrawCell(picture, col - 1, row - 1, screen.Char(col, row), look,
               has_cursor ? cursor_lines : std::nullopt);
    }
  }
  return picture;
}

}  // namespace host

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
// The last line of the cell, where the VGA's monochrome mode puts it (its underline
// location register is 0Fh there).
constexpr int kMonoUnderlineLine = kCellHeight - 1;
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

// Glyph rows as 9 pixels wide, bit 8 the leftmost.
std::uint16_t CellRow(Byte ch, Byte glyph_row) {
  const bool continues = ch >= kFirstLineDrawing && ch <= kLastLineDrawing;
  return std::uint16_t(glyph_row << 1 | (continues ? (glyph_row & 1) : 0));
}

constexpr std::uint16_t kAllDots = (1 << kCellWidth) - 1;
constexpr std::size_t kRowBytes = std::size_t(kPictureWidth) * kPictureBytesPerPixel;
constexpr std::size_t kCellRowBytes = std::size_t(kCellWidth) * kPictureBytesPerPixel;

// A pixel's four bytes as one word, in memory order.
std::uint32_t WordOf(const Pixel& pixel) {
  std::uint32_t word;
  std::memcpy(&word, pixel.data(), sizeof word);
  return word;
}

// The dots of four glyph bits in a cell's two colours, for each of the 16
// patterns: a line of a cell is then two copies and its ninth dot.
class QuadDots {
 public:
  // Neighbouring cells mostly share their colours: the table is made again
  // only when they change.
  void Colour(std::uint32_t lit, std::uint32_t unlit) {
    if (lit == lit_ && unlit == unlit_ && made_) return;
    lit_ = lit;
    unlit_ = unlit;
    made_ = true;
    for (std::size_t word = 0; word < kPatterns * 4; ++word) {
      const std::uint32_t lit_mask = kLitMasks[word];
      words_[word] = (lit & lit_mask) | (unlit & ~lit_mask);
    }
  }
  // Bit 8 is the line's leftmost dot, bit 0 its ninth.
  void DrawLine(std::uint8_t* to, std::uint16_t bits) const {
    std::memcpy(to, &words_[((bits >> 5) & 0xF) * 4], kQuadBytes);
    std::memcpy(to + kQuadBytes, &words_[((bits >> 1) & 0xF) * 4], kQuadBytes);
    std::memcpy(to + 2 * kQuadBytes, (bits & 1) ? &lit_ : &unlit_, sizeof lit_);
  }

 private:
  static constexpr std::size_t kPatterns = 16;
  static constexpr std::size_t kQuadBytes = 4 * sizeof(std::uint32_t);
  // Word 4 * pattern + dot is all ones where the pattern lights the dot.
  static constexpr std::array<std::uint32_t, kPatterns* 4> kLitMasks = [] {
    std::array<std::uint32_t, kPatterns * 4> masks{};
    for (std::size_t word = 0; word < masks.size(); ++word) {
      masks[word] = ((word / 4) >> (3 - word % 4)) & 1 ? ~0u : 0u;
    }
    return masks;
  }();
  std::uint32_t lit_ = 0, unlit_ = 0;
  bool made_ = false;
  std::array<std::uint32_t, kPatterns * 4> words_;
};

void FillLine(std::uint8_t* to, std::uint32_t word) {
  for (int dot = 0; dot < kCellWidth; ++dot)
    std::memcpy(to + dot * sizeof word, &word, sizeof word);
}

// What draws cells of one screen in one blink phase.
struct CellPainter {
  const Screen& screen;
  BlinkPhase phase;
  std::optional<CursorLines> cursor_lines;
  QuadDots dots;

  CellPainter(const Screen& screen, BlinkPhase phase)
      : screen(screen),
        phase(phase),
        cursor_lines(phase.cursor_shown && screen.cursor_visible
                         ? CursorScanLines(screen.cursor_start, screen.cursor_end)
                         : std::nullopt) {}

  bool HasCursor(int col, int row) const {
    return cursor_lines && col == screen.cursor_col && row == screen.cursor_row;
  }

  // The cell at a 1-based screen place.
  void Draw(Picture& picture, int col, int row) {
    const Byte attr = screen.Attr(col, row);
    const CellLook look = screen.adapter == machine::AdapterKind::Monochrome
                              ? MonochromeLook(screen, attr, phase)
                              : ColorLook(screen, attr, phase);
    DrawCell(picture, col - 1, row - 1, screen.Char(col, row), look,
             HasCursor(col, row) ? cursor_lines : std::nullopt);
  }

  void DrawCell(Picture& picture, int col, int row, Byte ch, const CellLook& look,
                std::optional<CursorLines> cursor);
};

void CellPainter::DrawCell(Picture& picture, int col, int row, Byte ch, const CellLook& look,
                           std::optional<CursorLines> cursor) {
  const Glyph& glyph = kVgaFont[ch];
  dots.Colour(WordOf(look.foreground), WordOf(look.background));
  std::uint8_t* top = picture.rgba.data() + std::size_t(row) * kCellHeight * kRowBytes +
                      std::size_t(col) * kCellRowBytes;
  for (int line = 0; line < kCellHeight; ++line) {
    std::uint8_t* to = top + std::size_t(line) * kRowBytes;
    if (cursor && line >= cursor->first && line <= cursor->last) {
      FillLine(to, WordOf(look.cursor));
      continue;
    }
    std::uint16_t bits = CellRow(ch, glyph[std::size_t(line)]);
    if (look.underline && line == kMonoUnderlineLine) bits = kAllDots;
    dots.DrawLine(to, bits);
  }
}

std::int64_t FrameAt(machine::Nanos at) {
  return machine::DotsAt(std::max<machine::Nanos>(at, 0)) / kDotsPerFrame;
}

// The first moment of a frame: the first whose dot count reaches the frame's
// first dot (DotsAt rounds down), worked in whole seconds and a remainder so
// that hours of dots do not overflow.
machine::Nanos FrameStart(std::int64_t frame) {
  const std::int64_t dots = frame * kDotsPerFrame;
  const std::int64_t seconds = dots / machine::kDotClockHz;
  const std::int64_t rest = dots % machine::kDotClockHz;
  return seconds * machine::kNanosPerSecond +
         (rest * machine::kNanosPerSecond + machine::kDotClockHz - 1) / machine::kDotClockHz;
}

// The first moment after `at` of a frame that is a multiple of `frames`.
machine::Nanos NextTurnOf(std::int64_t frames, machine::Nanos at) {
  return FrameStart((FrameAt(at) / frames + 1) * frames);
}

bool CursorShows(const Screen& screen) {
  return screen.cursor_visible && CursorScanLines(screen.cursor_start, screen.cursor_end);
}

bool CharactersBlink(const Screen& screen) {
  if (!screen.blink) return false;
  return std::any_of(screen.cells.begin(), screen.cells.end(),
                     [](Word cell) { return (cell >> 8 & kBlinkBit) != 0; });
}

}  // namespace

BlinkPhase BlinkPhaseAt(machine::Nanos at) {
  const std::int64_t frame = FrameAt(at);
  return {(frame / kCharacterBlinkFrames) % 2 == 0, (frame / kCursorBlinkFrames) % 2 == 0};
}

Picture DrawTextMode(const Screen& screen, BlinkPhase phase) {
  Picture picture;
  DrawTextMode(screen, phase, picture);
  return picture;
}

void DrawTextMode(const Screen& screen, BlinkPhase phase, Picture& picture) {
  picture.rgba.resize(kPictureBytes);
  CellPainter painter(screen, phase);
  for (int row = 1; row <= machine::kRows; ++row) {
    for (int col = 1; col <= machine::kColumns; ++col) painter.Draw(picture, col, row);
  }
}

const Picture& TextModePainter::Paint(const Screen& screen, machine::Nanos at) {
  const bool cursor = CursorShows(screen), characters = CharactersBlink(screen);
  const BlinkPhase phase = BlinkPhaseAt(at);
  BlinkPhase shown;
  if (cursor) shown.cursor_shown = phase.cursor_shown;
  if (characters) shown.characters_shown = phase.characters_shown;
  Paint(screen, shown);
  next_turn_.reset();
  if (characters) next_turn_ = NextTurnOf(kCharacterBlinkFrames, at);
  // Every turn of the characters is one of the cursor's too.
  if (cursor) next_turn_ = NextTurnOf(kCursorBlinkFrames, at);
  return picture_;
}

const Picture& TextModePainter::Paint(const Screen& screen, BlinkPhase phase) {
  const bool whole = !drawn_ || screen.palette != drawn_->palette ||
                     screen.blink != drawn_->blink || screen.adapter != drawn_->adapter;
  next_turn_.reset();
  if (whole) {
    DrawTextMode(screen, phase, picture_);
    cells_drawn_ = machine::kScreenCells;
    changed_ = {0, 0, machine::kColumns - 1, machine::kRows - 1};
  } else {
    const Screen& before = *drawn_;
    const bool cursor_moved =
        screen.cursor_col != before.cursor_col || screen.cursor_row != before.cursor_row ||
        screen.cursor_start != before.cursor_start || screen.cursor_end != before.cursor_end ||
        screen.cursor_visible != before.cursor_visible ||
        phase.cursor_shown != drawn_phase_.cursor_shown;
    const bool blink_turned =
        screen.blink && phase.characters_shown != drawn_phase_.characters_shown;
    CellPainter painter(screen, phase);
    cells_drawn_ = 0;
    changed_ = {machine::kColumns, machine::kRows, -1, -1};
    for (int row = 1; row <= machine::kRows; ++row) {
      for (int col = 1; col <= machine::kColumns; ++col) {
        const std::size_t cell = machine::CellIndex(col - 1, row - 1);
        const bool changed =
            screen.cells[cell] != before.cells[cell] ||
            (blink_turned && (screen.Attr(col, row) & kBlinkBit)) ||
            (cursor_moved && ((col == screen.cursor_col && row == screen.cursor_row) ||
                              (col == before.cursor_col && row == before.cursor_row)));
        if (!changed) continue;
        painter.Draw(picture_, col, row);
        ++cells_drawn_;
        changed_.first_col = std::min(changed_.first_col, col - 1);
        changed_.last_col = std::max(changed_.last_col, col - 1);
        changed_.first_row = std::min(changed_.first_row, row - 1);
        changed_.last_row = std::max(changed_.last_row, row - 1);
      }
    }
    if (cells_drawn_ == 0) changed_ = {};
  }
  drawn_ = screen;
  drawn_phase_ = phase;
  return picture_;
}

}  // namespace host

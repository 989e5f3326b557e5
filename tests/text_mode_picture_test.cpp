// The VGA text-mode picture: glyphs and the ninth column, colours through the
// palette registers, blink, and the cursor's shape.
#include "platform/host/text_mode/text_mode_picture.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/host/core/cp437.h"
#include "platform/host/text_mode/cursor_shape.h"
#include "platform/host/text_mode/vga_font.h"
#include "tests/headless_fixture.h"

namespace machine {
// How gtest shows a colour in a failure.
void PrintTo(const Rgb& rgb, std::ostream* out) {
  *out << int(rgb.r) << "," << int(rgb.g) << "," << int(rgb.b);
}
}  // namespace machine

namespace host {
void PrintTo(const CursorLines& lines, std::ostream* out) {
  *out << "lines " << lines.first << "-" << lines.last;
}
}  // namespace host

namespace {

using host::BlinkPhase;
using host::DrawTextMode;
using host::kCellHeight;
using host::kCellWidth;
using host::Picture;
using host::Screen;
using machine::Rgb;

constexpr BlinkPhase kAllShown{true, true};

Screen BlankScreen(Byte attr = 0x07) {
  Screen screen;
  screen.cells.fill(Word(' ' | attr << 8));
  screen.palette = machine::kDefaultPalette;
  screen.cursor_start = 0x20;  // off, unless a test wants it
  return screen;
}

void Put(Screen& screen, int col, int row, Byte ch, Byte attr) {
  screen.cells[machine::CellIndex(col - 1, row - 1)] = Word(ch | attr << 8);
}

Rgb PixelAt(const Picture& picture, int x, int y) {
  const std::size_t at = (std::size_t(y) * host::kPictureWidth + std::size_t(x)) * 4;
  EXPECT_EQ(picture.rgba[at + 3], 0xFF) << "alpha at " << x << "," << y;
  return {picture.rgba[at], picture.rgba[at + 1], picture.rgba[at + 2]};
}

// A pixel of a cell (1-based screen place) by its dot and line in the cell.
Rgb CellPixel(const Picture& picture, int col, int row, int dot, int line) {
  return PixelAt(picture, (col - 1) * kCellWidth + dot, (row - 1) * kCellHeight + line);
}

// Whether any pixel of the cell differs from its background.
bool CellHasInk(const Picture& picture, int col, int row, Rgb background) {
  for (int line = 0; line < kCellHeight; ++line) {
    for (int dot = 0; dot < kCellWidth; ++dot) {
      if (!(CellPixel(picture, col, row, dot, line) == background)) return true;
    }
  }
  return false;
}

constexpr Rgb kWhite{0xFF, 0xFF, 0xFF}, kGrey{0xAA, 0xAA, 0xAA}, kBlack{0, 0, 0};

TEST(TextModePicture, IsTheVgaSize) {
  const Picture picture = DrawTextMode(BlankScreen(), kAllShown);
  EXPECT_EQ(host::kPictureWidth, 720);
  EXPECT_EQ(host::kPictureHeight, 400);
  EXPECT_EQ(picture.rgba.size(), 720u * 400u * 4u);
}

TEST(TextModePicture, EveryCharacterHasItsGlyph) {
  for (int ch = 0; ch < 256; ++ch) {
    bool blank = true;
    for (Byte row : host::kVgaFont[std::size_t(ch)]) blank = blank && row == 0;
    const bool blank_character = ch == 0x00 || ch == 0x20 || ch == 0xFF;
    EXPECT_EQ(blank, blank_character) << std::hex << "character " << ch;
  }
}

TEST(TextModePicture, NinthColumnContinuesOnlyLineDrawingCharacters) {
  for (int ch = 0; ch < 256; ++ch) {
    Screen screen = BlankScreen();
    Put(screen, 10, 5, Byte(ch), 0x0F);
    const Picture picture = DrawTextMode(screen, kAllShown);
    const bool continues = ch >= 0xC0 && ch <= 0xDF;
    for (int line = 0; line < kCellHeight; ++line) {
      const Rgb eighth = CellPixel(picture, 10, 5, 7, line);
      const Rgb ninth = CellPixel(picture, 10, 5, 8, line);
      EXPECT_EQ(ninth, continues ? eighth : kBlack)
          << std::hex << "character " << ch << " line " << std::dec << line;
    }
  }
  // The rule joins lines: a horizontal line has no gap between cells.
  Screen screen = BlankScreen();
  Put(screen, 1, 1, 0xC4, 0x07);
  const Picture picture = DrawTextMode(screen, kAllShown);
  int lit_ninth = 0;
  for (int line = 0; line < kCellHeight; ++line)
    lit_ninth += CellPixel(picture, 1, 1, 8, line) == kGrey;
  EXPECT_GT(lit_ninth, 0);
}

TEST(TextModePicture, BitSevenBlinksTheCharacterOrBrightensTheBackground) {
  struct Case {
    bool blink;
    BlinkPhase phase;
    Byte attr;
    bool ink_shown;
    Rgb background;
  };
  const Rgb blue{0, 0, 0xAA}, bright_blue{0x55, 0x55, 0xFF};
  const Case cases[] = {
      {true, kAllShown, 0x9F, true, blue},              // blinking, in its shown half
      {true, {false, true}, 0x9F, false, blue},         // blinking, in its hidden half
      {true, {false, true}, 0x1F, true, blue},          // no bit 7: never blinks
      {false, kAllShown, 0x9F, true, bright_blue},      // bit 7 is the bright background
      {false, {false, true}, 0x9F, true, bright_blue},  // and nothing blinks
  };
  for (const Case& c : cases) {
    Screen screen = BlankScreen();
    screen.blink = c.blink;
    Put(screen, 40, 12, 'A', c.attr);
    const Picture picture = DrawTextMode(screen, c.phase);
    const std::string what = std::string("blink ") + (c.blink ? "on" : "off") + ", characters " +
                             (c.phase.characters_shown ? "shown" : "hidden");
    EXPECT_EQ(CellPixel(picture, 40, 12, 8, 0), c.background) << what;
    EXPECT_EQ(CellHasInk(picture, 40, 12, c.background), c.ink_shown) << what;
  }
}

TEST(TextModePicture, ColoursGoThroughThePaletteRegisters) {
  struct Case {
    Byte palette6;
    Byte attr;
    Rgb background;
    Rgb foreground;
  };
  const Case cases[] = {
      {20, 0x6F, {0xAA, 0x55, 0x00}, kWhite},  // the default brown
      {9, 0x6F, {0x00, 0x00, 0xFF}, kWhite},   // colour 9: pure blue at full strength
      {9, 0x16, {0x00, 0x00, 0xAA}, {0x00, 0x00, 0xFF}},
      {63, 0x07, kBlack, kGrey},  // other registers are untouched
  };
  for (const Case& c : cases) {
    Screen screen = BlankScreen();
    screen.palette[6] = c.palette6;
    Put(screen, 2, 2, 0xDB, c.attr);  // full block: all foreground but the ninth column
    Put(screen, 3, 2, ' ', c.attr);
    const Picture picture = DrawTextMode(screen, kAllShown);
    EXPECT_EQ(CellPixel(picture, 3, 2, 4, 8), c.background)
        << int(c.palette6) << " " << int(c.attr);
    EXPECT_EQ(CellPixel(picture, 2, 2, 4, 8), c.foreground)
        << int(c.palette6) << " " << int(c.attr);
  }
}

TEST(TextModePicture, CursorShapeFromTheBiosScanLines) {
  struct Case {
    Byte start, end;
    std::optional<host::CursorLines> lines;
  };
  const Case cases[] = {
      {0x06, 0x07, host::CursorLines{14, 15}},  // the colour card's underline, scaled
      {0x26, 0x07, std::nullopt},               // bit 5: off
      {0x00, 0x07, host::CursorLines{1, 15}},   // the colour card's block
      {0x0B, 0x0C, host::CursorLines{11, 12}},  // the monochrome card's, as it is
      {0x0D, 0x0E, host::CursorLines{13, 14}},
      {0x00, 0x0F, host::CursorLines{0, 15}},
      {0x0E, 0x0A, std::nullopt},               // start below the end: none, as on a VGA
      {0x0E, 0x1F, host::CursorLines{14, 15}},  // an end past the cell stops at its last line
      {0x10, 0x12, std::nullopt},               // a start past the cell
      {0x01, 0x00, std::nullopt},               // the usual way to blank it
      {0x03, 0x07, host::CursorLines{7, 15}},   // the lower half
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::CursorScanLines(c.start, c.end), c.lines)
        << std::hex << int(c.start) << " " << int(c.end);
  }
}

TEST(TextModePicture, CursorIsDrawnInTheForegroundAndBlinks) {
  struct Case {
    Byte start;
    BlinkPhase phase;
    bool drawn;
  };
  const Case cases[] = {
      {0x06, kAllShown, true},
      {0x06, {true, false}, false},  // the cursor's hidden half
      {0x06, {false, true}, true},   // a character's blink does not take the cursor
      {0x26, kAllShown, false},      // hidden by bit 5
  };
  for (const Case& c : cases) {
    Screen screen = BlankScreen(0x1E);  // yellow on blue
    screen.cursor_start = c.start;
    screen.cursor_end = 0x07;
    screen.cursor_col = 80;
    screen.cursor_row = 25;
    const Picture picture = DrawTextMode(screen, c.phase);
    const Rgb yellow{0xFF, 0xFF, 0x55}, blue{0, 0, 0xAA};
    for (int line = 0; line < kCellHeight; ++line) {
      const bool cursor_line = c.drawn && line >= 14;
      for (int dot = 0; dot < kCellWidth; ++dot) {
        ASSERT_EQ(CellPixel(picture, 80, 25, dot, line), cursor_line ? yellow : blue)
            << std::hex << int(c.start) << " line " << std::dec << line << " dot " << dot;
      }
    }
    EXPECT_FALSE(CellHasInk(picture, 79, 25, blue));
  }
}

TEST(TextModePicture, BlinkPhaseFollowsTheFrameCount) {
  struct Case {
    int frame;
    BlinkPhase phase;
  };
  const Case cases[] = {
      {0, {true, true}},     {7, {true, true}},    {8, {true, false}},   {15, {true, false}},
      {16, {false, true}},   {24, {false, false}}, {31, {false, false}}, {32, {true, true}},
      {4200, {true, false}},  // a minute in: 525 cursor halves, 262 character halves
      {4208, {false, true}},
  };
  for (const Case& c : cases) {
    // The middle of the frame, away from the rounding of its start.
    const machine::Nanos at = c.frame * machine::kFramePeriod + machine::kFramePeriod / 2;
    const BlinkPhase phase = host::BlinkPhaseAt(at);
    EXPECT_EQ(phase.characters_shown, c.phase.characters_shown) << "frame " << c.frame;
    EXPECT_EQ(phase.cursor_shown, c.phase.cursor_shown) << "frame " << c.frame;
  }
}

TEST(TextModePicture, MonochromeAdapterHasItsOwnLook) {
  Screen screen = BlankScreen();
  screen.adapter = machine::AdapterKind::Monochrome;
  Put(screen, 1, 1, 0xDB, 0x07);  // normal
  Put(screen, 2, 1, 0xDB, 0x0F);  // bright
  Put(screen, 3, 1, ' ', 0x70);   // reverse
  Put(screen, 4, 1, ' ', 0x01);   // underlined
  Put(screen, 5, 1, 0xDB, 0x00);  // not shown
  const Picture picture = DrawTextMode(screen, kAllShown);
  const Rgb normal = CellPixel(picture, 1, 1, 4, 8), bright = CellPixel(picture, 2, 1, 4, 8);
  EXPECT_EQ(normal.r, normal.b);  // one hue, two levels
  EXPECT_GT(int(bright.g), int(normal.g));
  EXPECT_EQ(CellPixel(picture, 3, 1, 4, 8), normal);
  EXPECT_EQ(CellPixel(picture, 4, 1, 4, 15), normal);  // the cell's last line
  EXPECT_EQ(CellPixel(picture, 4, 1, 4, 14), kBlack);
  EXPECT_FALSE(CellHasInk(picture, 5, 1, kBlack));
}

}  // namespace

namespace {

TEST(TextModePainter, RedrawsOnlyWhatChangedAndMatchesAWholeDrawing) {
  struct Step {
    const char* what;
    void (*change)(Screen&, BlinkPhase&);
    int most_cells;  // the cells a Paint may draw for it
  };
  const Step steps[] = {
      {"first picture", [](Screen&, BlinkPhase&) {}, machine::kScreenCells},
      {"nothing changed", [](Screen&, BlinkPhase&) {}, 0},
      {"one character", [](Screen& s, BlinkPhase&) { Put(s, 5, 5, 'X', 0x1E); }, 1},
      {"a blinking character", [](Screen& s, BlinkPhase&) { Put(s, 6, 5, 'B', 0x9E); }, 1},
      {"the characters' blink", [](Screen&, BlinkPhase& p) { p.characters_shown = false; }, 1},
      {"the cursor shown", [](Screen& s, BlinkPhase&) { s.cursor_start = 0x06; }, 1},
      {"the cursor moved",
       [](Screen& s, BlinkPhase&) {
         s.cursor_col = 70;
         s.cursor_row = 20;
       },
       2},
      {"the cursor's blink", [](Screen&, BlinkPhase& p) { p.cursor_shown = false; }, 1},
      {"the cursor's blink back", [](Screen&, BlinkPhase& p) { p.cursor_shown = true; }, 1},
      {"the cursor's shape", [](Screen& s, BlinkPhase&) { s.cursor_start = 0x00; }, 1},
      {"the cursor hidden", [](Screen& s, BlinkPhase&) { s.cursor_visible = false; }, 1},
      {"palette register 6", [](Screen& s, BlinkPhase&) { s.palette[6] = 9; },
       machine::kScreenCells},
      {"blink off", [](Screen& s, BlinkPhase&) { s.blink = false; }, machine::kScreenCells},
      {"the characters' blink with blink off",
       [](Screen&, BlinkPhase& p) { p.characters_shown = true; }, 0},
      {"monochrome", [](Screen& s, BlinkPhase&) { s.adapter = machine::AdapterKind::Monochrome; },
       machine::kScreenCells},
  };
  Screen screen = BlankScreen(0x1F);
  BlinkPhase phase = kAllShown;
  host::TextModePainter painter;
  Picture before;
  for (const Step& step : steps) {
    step.change(screen, phase);
    const Picture& painted = painter.Paint(screen, phase);
    EXPECT_TRUE(painted.rgba == DrawTextMode(screen, phase).rgba) << step.what;
    EXPECT_LE(painter.CellsDrawn(), step.most_cells) << step.what;
    // What it says it changed holds every pixel that differs, and is empty
    // when it drew nothing.
    const host::CellBlock changed = painter.Changed();
    EXPECT_EQ(changed.Empty(), painter.CellsDrawn() == 0) << step.what;
    if (!before.rgba.empty()) {
      int outside = 0;
      for (int y = 0; y < host::kPictureHeight; ++y) {
        for (int x = 0; x < host::kPictureWidth; ++x) {
          const int col = x / kCellWidth, row = y / kCellHeight;
          const bool inside = !changed.Empty() && col >= changed.first_col &&
                              col <= changed.last_col && row >= changed.first_row &&
                              row <= changed.last_row;
          if (!inside && PixelAt(painted, x, y) != PixelAt(before, x, y)) ++outside;
        }
      }
      EXPECT_EQ(outside, 0) << step.what << ": pixels changed outside the block said";
    }
    before = painted;
  }
}

// Painted at moments, what does not blink is held shown, so a turn draws
// only what blinks; the painter says when the next turn is due, at the
// first moment of the frame that turns it.
TEST(TextModePainter, SaysWhenWhatBlinksNextTurnsAndDrawsNothingElse) {
  struct Case {
    const char* what;
    bool cursor;         // a shown cursor
    bool blinking;       // a blinking character, with the blink switch on
    bool blink_switch;   // the adapter blinks (else bit 7 brightens)
    int frames_to_turn;  // 0: nothing turns
  };
  const Case cases[] = {
      {"nothing blinks", false, false, true, 0},
      {"the cursor", true, false, true, 8},
      {"a blinking character", false, true, true, 16},
      {"both", true, true, true, 8},
      {"bit 7 with the blink switch off", false, true, false, 0},
  };
  // Frames whose turns are near: the start, a minute in, and hours in.
  const std::int64_t firsts[] = {0, 3, 4200, 16 * 70 * 3600 * 5 + 5};
  for (const Case& c : cases) {
    Screen screen = BlankScreen(0x1F);
    screen.blink = c.blink_switch;
    if (c.cursor) screen.cursor_start = 0x06;
    if (c.blinking) Put(screen, 10, 10, 'B', 0x9E);
    for (const std::int64_t first : firsts) {
      host::TextModePainter painter;
      const machine::Nanos at = first * machine::kFramePeriod + machine::kFramePeriod / 2;
      painter.Paint(screen, at);
      const std::optional<machine::Nanos> turn = painter.NextTurn();
      if (c.frames_to_turn == 0) {
        EXPECT_FALSE(turn) << c.what;
        // A frame that would turn the cursor and the characters draws nothing.
        painter.Paint(screen, at + 16 * machine::kFramePeriod);
        EXPECT_EQ(painter.CellsDrawn(), 0) << c.what;
        continue;
      }
      ASSERT_TRUE(turn) << c.what;
      const std::int64_t want_frame = (first / c.frames_to_turn + 1) * c.frames_to_turn;
      const auto frame_at = [](machine::Nanos t) {
        return machine::DotsAt(t) / (machine::kDotsPerLine * machine::kLinesPerFrame);
      };
      EXPECT_EQ(frame_at(*turn), want_frame) << c.what << " from frame " << first;
      EXPECT_EQ(frame_at(*turn - 1), want_frame - 1) << c.what << " from frame " << first;
      // Just before the turn nothing is drawn; at it, only what blinks.
      painter.Paint(screen, *turn - 1);
      EXPECT_EQ(painter.CellsDrawn(), 0) << c.what;
      EXPECT_TRUE(painter.Changed().Empty()) << c.what;
      const Picture& painted = painter.Paint(screen, *turn);
      EXPECT_GE(painter.CellsDrawn(), 1) << c.what;
      EXPECT_LE(painter.CellsDrawn(), 2) << c.what;
      EXPECT_TRUE(painted.rgba == DrawTextMode(screen, host::BlinkPhaseAt(*turn)).rgba) << c.what;
    }
  }
}

}  // namespace

namespace {

// The screen a host draws carries the cursor's shape as the BIOS keeps it,
// and the adapter the PC has.
TEST(TextModePicture, CaptureCarriesTheCursorShapeAndTheAdapter) {
  struct Case {
    machine::AdapterKind adapter;
    std::optional<Word> shape;  // set through int 10h, AH=01h; none: as booted
    Byte start, end;
  };
  const Case cases[] = {
      {machine::AdapterKind::Color, std::nullopt, 0x06, 0x07},
      {machine::AdapterKind::Monochrome, std::nullopt, 0x0B, 0x0C},
      {machine::AdapterKind::Color, 0x0D0E, 0x0D, 0x0E},
      {machine::AdapterKind::Color, 0x2607, 0x26, 0x07},
  };
  for (const Case& c : cases) {
    host::HeadlessConfig config;
    config.boot.adapter = c.adapter;
    const host::HeadlessResult run = testing_pc::RunOnPc(
        [&] {
          if (!c.shape) return;
          Registers regs;
          regs.SetAH(0x01);
          regs.CX = *c.shape;
          VideoInterrupt(regs);
        },
        config);
    const Screen& screen = run.final_screen;
    EXPECT_EQ(screen.adapter, c.adapter);
    EXPECT_EQ(screen.cursor_start, c.start) << std::hex << c.shape.value_or(0);
    EXPECT_EQ(screen.cursor_end, c.end) << std::hex << c.shape.value_or(0);
    EXPECT_EQ(screen.cursor_visible, (c.start & 0x20) == 0);
  }
}

}  // namespace

// Colours with bright and palette-mapped backgrounds, blink, and the cursor.
#include "platform/machine/machine.h"
#include "screen/screen.h"
#include "tests/headless_fixture.h"

namespace {

using namespace testing_pc;
using machine::Pc;

TEST(Colors, SetColorsLeavesAttributeAndPalette) {
  struct Case {
    Byte fore, back, attr, palette6;
  };
  const Case cases[] = {
      {15, 24, 0x6F, 9},   // white on colour 6, which now shows pure blue
      {14, 9, 0x9E, 20},   // yellow on bright blue, palette untouched
      {7, 3, 0x37, 20},    // an ordinary background, palette untouched
      {14, 78, 0x6E, 63},  // the highest palette-mapped code
      {10, 16, 0x6A, 1},
  };
  for (const Case& c : cases) {
    RunOnPc([&] {
      InitScreenToolkit();
      SetColors(c.fore, c.back);
      EXPECT_EQ(TextAttr, c.attr) << int(c.fore) << "," << int(c.back);
      EXPECT_EQ(Pc().adapter.palette[6], c.palette6) << int(c.fore) << "," << int(c.back);
    });
  }
}

TEST(Colors, BlinkIsOffAfterStartUpAndOnAgain) {
  RunOnPc([] {
    EXPECT_TRUE(Pc().adapter.blink);
    InitScreenToolkit();
    EXPECT_FALSE(Pc().adapter.blink);
    BlinkOn();
    EXPECT_TRUE(Pc().adapter.blink);
    BlinkOff();
    EXPECT_FALSE(Pc().adapter.blink);
  });
}

Word CursorShape() { return Pc().memory.ReadWord(0x0040, 0x0060); }

TEST(Colors, HideThenShowKeepsTheUsersCursorShape) {
  RunOnPc([] {
    Registers regs;
    regs.SetAH(0x01);
    regs.CX = 0x0D0E;  // an odd shape of the user's
    VideoInterrupt(regs);
    HideCursor();
    EXPECT_EQ(CursorShape(), 0x2D0E);
    HideCursor();
    EXPECT_EQ(CursorShape(), 0x2D0E);
    ShowCursor();
    EXPECT_EQ(CursorShape(), 0x0D0E);
    ShowCursor();
    EXPECT_EQ(CursorShape(), 0x0D0E);
    EXPECT_EQ(CursorRegs.AH(), 0x01);  // the record keeps what the calls left
    EXPECT_EQ(CursorRegs.CX, 0x0D0E);
  });
}

}  // namespace

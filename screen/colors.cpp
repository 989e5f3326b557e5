// Colours with bright and palette-mapped backgrounds, blink, and the cursor.
#include "screen/screen.h"

Registers CursorRegs;

namespace {

constexpr Byte kBackgroundPaletteRegister = 6;
constexpr Word kCursorOffBit = 0x2000;

void SetCursorOffBit(bool off) {
  CursorRegs.SetAH(0x03);
  VideoInterrupt(CursorRegs);
  CursorRegs.CX = off ? Word(CursorRegs.CX | kCursorOffBit) : Word(CursorRegs.CX & ~kCursorOffBit);
  CursorRegs.SetAH(0x01);
  VideoInterrupt(CursorRegs);
}

void SetBlink(Byte on) {
  Registers regs;
  regs.AX = 0x1003;
  regs.SetBL(on);
  VideoInterrupt(regs);
}

}  // namespace

void SetColors(Byte fore, Byte back) {
  SetForeground(fore);
  SetBackground(back);
  if (back >= 8 && back <= 15) {
    TextAttr = Byte(TextAttr + 0x80);
  } else if (back > 15) {
    SetPaletteRegister(kBackgroundPaletteRegister, Byte(back - 15));
    SetBackground(kBackgroundPaletteRegister);
  }
}

void SetPaletteRegister(Byte reg, Byte value) {
  Registers regs;
  regs.AX = 0x1000;
  regs.SetBL(reg);
  regs.SetBH(value);
  VideoInterrupt(regs);
}

void BlinkOff() { SetBlink(0); }
void BlinkOn() { SetBlink(1); }

void HideCursor() { SetCursorOffBit(true); }
void ShowCursor() { SetCursorOffBit(false); }

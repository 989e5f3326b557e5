// The text console, keyboard, tone and delay services on the virtual PC:
// window-relative places, wrapping and scrolling, control characters, keys
// with extended codes, Ctrl-Break, and the speaker through the timer ports.
#include "platform/machine/console.h"

#include <optional>
#include <string>

#include "platform/machine/machine.h"
#include "platform/platform.h"

using machine::kBiosDataSegment;
using machine::kCursorPlaceOffset;
using machine::Pc;

Byte TextAttr = 0x07;

namespace {

// The window in 0-based screen places, both corners inside it.
struct Window {
  int left = 0, top = 0, right = machine::kColumns - 1, bottom = machine::kRows - 1;
};

Window window;
// The second half of an extended key, given at the next GetKey.
std::optional<Byte> pending_scan;

int Col() { return Pc().memory.Read(kBiosDataSegment, kCursorPlaceOffset); }
int Row() { return Pc().memory.Read(kBiosDataSegment, kCursorPlaceOffset + 1); }
void Place(int col, int row) {
  Pc().memory.Write(kBiosDataSegment, kCursorPlaceOffset, Byte(col));
  Pc().memory.Write(kBiosDataSegment, kCursorPlaceOffset + 1, Byte(row));
}

void PutCell(int col, int row, Byte ch, Byte attr) {
  Pc().memory.WriteWord(Pc().VideoSegment(), machine::CellOffset(col, row), Word(ch | (attr << 8)));
}

void BlankRow(int row, int from_col) {
  for (int col = from_col; col <= window.right; ++col) PutCell(col, row, ' ', TextAttr);
}

void ScrollWindowUp() {
  machine::Memory& m = Pc().memory;
  const Word segment = Pc().VideoSegment();
  for (int row = window.top; row < window.bottom; ++row) {
    for (int col = window.left; col <= window.right; ++col) {
      const Word below = m.ReadWord(segment, machine::CellOffset(col, row + 1));
      m.WriteWord(segment, machine::CellOffset(col, row), below);
    }
  }
  BlankRow(window.bottom, window.left);
}

void LineFeed() {
  if (Row() < window.bottom) {
    Place(Col(), Row() + 1);
  } else {
    ScrollWindowUp();
  }
}

void Beep() {
  // The BIOS beep: 896 Hz for 31/64 of a second, then the speaker as it was.
  machine::Machine& pc = Pc();
  const machine::Speaker before = pc.speaker;
  {
    machine::SpeakerTransaction transaction;
    PortOut(0x43, 0xB6);
    PortOut(0x42, 0x33);
    PortOut(0x42, 0x05);
    PortOut(0x61, Byte(pc.speaker.Gate() | 0x03));
  }
  WaitMs(484);
  pc.speaker = before;
  machine::SpeakerSettled();
}

void WriteChar(Byte ch) {
  switch (ch) {
    case '\r': Place(window.left, Row()); return;
    case '\n': LineFeed(); return;
    case 0x07: Beep(); return;
    case 0x08:
      if (Col() > window.left) Place(Col() - 1, Row());
      return;
    default: break;
  }
  PutCell(Col(), Row(), ch, TextAttr);
  if (Col() < window.right) {
    Place(Col() + 1, Row());
  } else {
    Place(window.left, Row());
    LineFeed();
  }
}

void WriteRaw(std::string_view text) {
  for (const char c : text) WriteChar(Byte(c));
}

// Ctrl-Break is acted on at the next write or key read.
void CheckBreak() {
  machine::Keyboard& keyboard = Pc().keyboard;
  if (!keyboard.BreakPending()) return;
  keyboard.ClearBreak();
  keyboard.Drop();
  pending_scan.reset();
  WriteRaw("^C\r\n");
  throw machine::ProgramEnd{{255, "^C"}};
}

}  // namespace

namespace machine {

void StartConsole() {
  window = Window{};
  pending_scan.reset();
  const Word under_cursor = ScreenCell(Col(), Row());
  TextAttr = Byte((under_cursor >> 8) & 0x7F);
}

void RunError(int code, std::string_view what) {
  const std::string report = "Runtime error " + std::to_string(code) + ": " + std::string(what);
  WriteRaw(report);
  WriteRaw("\r\n");
  throw ProgramEnd{{code, report}};
}

}  // namespace machine

void SetTextWindow(Byte x1, Byte y1, Byte x2, Byte y2) {
  if (x1 < 1 || x1 > x2 || x2 > machine::kColumns || y1 < 1 || y1 > y2 || y2 > machine::kRows) {
    return;
  }
  window = Window{x1 - 1, y1 - 1, x2 - 1, y2 - 1};
  Place(window.left, window.top);
}

void MoveCursor(Byte col, Byte row) {
  const int x = window.left + col - 1;
  const int y = window.top + row - 1;
  if (col < 1 || row < 1 || x > window.right || y > window.bottom) return;
  Place(x, y);
}

Byte CursorColumn() { return Byte(Col() - window.left + 1); }
Byte CursorRow() { return Byte(Row() - window.top + 1); }

void ClearWindow() {
  for (int row = window.top; row <= window.bottom; ++row) BlankRow(row, window.left);
  Place(window.left, window.top);
}

void ClearLineEnd() { BlankRow(Row(), Col()); }

void SetForeground(Byte color) {
  if (color > 15) color = Byte((color & 0x0F) | 0x80);
  TextAttr = Byte((TextAttr & 0x70) | color);
}

void SetBackground(Byte color) { TextAttr = Byte((TextAttr & 0x8F) | ((color & 7) << 4)); }

void PutText(std::string_view text) {
  CheckBreak();
  WriteRaw(text);
}

void PutLine() {
  CheckBreak();
  WriteRaw("\r\n");
}

void PutNumber(long number) {
  CheckBreak();
  WriteRaw(std::to_string(number));
}

void PutBool(bool value, int width) {
  CheckBreak();
  const std::string_view text = value ? "TRUE" : "FALSE";
  for (int pad = width - int(text.size()); pad > 0; --pad) WriteChar(' ');
  WriteRaw(text);
}

bool KeyWaiting() {
  machine::AttachedHost().PollKeys();
  return pending_scan.has_value() || !Pc().keyboard.Empty();
}

char GetKey() {
  CheckBreak();
  if (pending_scan) {
    const Byte scan = *pending_scan;
    pending_scan.reset();
    return char(scan);
  }
  machine::AttachedHost().PollKeys();
  while (Pc().keyboard.Empty()) machine::AttachedHost().WaitForKey();
  CheckBreak();
  const machine::PcKey key = *Pc().keyboard.Take();
  if (key == machine::kBreakKey) return char(3);
  if (key.ch == 0) pending_scan = key.scan;
  return char(key.ch);
}

void ToneOn(Word hz) {
  if (hz <= 18) return;
  const Word divisor = Word(machine::kTimerHz / hz);
  machine::SpeakerTransaction transaction;
  const Byte gate = PortIn(0x61);
  if ((gate & 0x03) == 0) {
    PortOut(0x61, Byte(gate | 0x03));
    PortOut(0x43, 0xB6);
  }
  PortOut(0x42, Byte(divisor));
  PortOut(0x42, Byte(divisor >> 8));
}

void ToneOff() { PortOut(0x61, Byte(PortIn(0x61) & ~0x03)); }

void WaitMs(Word ms) {
  if (ms == 0) return;
  machine::AttachedHost().Wait(machine::Nanos{ms} * machine::kNanosPerMs);
}

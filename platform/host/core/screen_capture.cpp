// Reading the display from the virtual PC's memory and adapter.
#include "platform/host/core/screen_capture.h"

namespace host {

std::string Screen::RowText(int row) const {
  std::string text;
  for (int col = 1; col <= machine::kColumns; ++col) text += char(Char(col, row));
  return text;
}

Screen CaptureScreen(Nanos at) {
  const machine::Machine& pc = machine::Pc();
  Screen screen;
  screen.at = at;
  for (int row = 0; row < machine::kRows; ++row) {
    for (int col = 0; col < machine::kColumns; ++col) {
      screen.cells[machine::CellIndex(col, row)] = machine::ScreenCell(col, row);
    }
  }
  screen.cursor_col = pc.memory.Read(machine::kBiosDataSegment, machine::kCursorPlaceOffset) + 1;
  screen.cursor_row =
      pc.memory.Read(machine::kBiosDataSegment, machine::kCursorPlaceOffset + 1) + 1;
  const Byte start_line =
      pc.memory.Read(machine::kBiosDataSegment, machine::kCursorShapeOffset + 1);
  screen.cursor_visible = (start_line & 0x20) == 0;
  screen.cursor_start = start_line;
  screen.cursor_end = pc.memory.Read(machine::kBiosDataSegment, machine::kCursorShapeOffset);
  screen.adapter = pc.kind;
  screen.blink = pc.adapter.blink;
  screen.palette = pc.adapter.palette;
  return screen;
}

bool SameDisplay(const Screen& a, const Screen& b) {
  return a.cells == b.cells && a.cursor_col == b.cursor_col && a.cursor_row == b.cursor_row &&
         a.cursor_visible == b.cursor_visible && a.cursor_start == b.cursor_start &&
         a.cursor_end == b.cursor_end && a.adapter == b.adapter && a.palette == b.palette &&
         a.blink == b.blink;
}

}  // namespace host

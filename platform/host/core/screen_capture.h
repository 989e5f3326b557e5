// The PC's display at one moment, as the user would see it: what every host
// shows or records.
#pragma once

#include <array>
#include <string>

#include "platform/machine/machine.h"

namespace host {

using machine::Nanos;

// The display as the user would see it at one moment.
struct Screen {
  Nanos at = 0;
  std::array<Word, machine::kColumns * machine::kRows> cells{};  // character | attribute << 8
  int cursor_col = 1;                                            // screen places, 1-based
  int cursor_row = 1;
  bool cursor_visible = true;
  // The cursor's shape as the BIOS keeps it: start and end scan line.
  Byte cursor_start = 0x06;
  Byte cursor_end = 0x07;
  machine::AdapterKind adapter = machine::AdapterKind::Color;
  bool blink = true;
  std::array<Byte, 16> palette{};

  Byte Char(int col, int row) const { return Byte(cells[Index(col, row)]); }
  Byte Attr(int col, int row) const { return Byte(cells[Index(col, row)] >> 8); }
  // The row's characters as they are stored, code page 437.
  std::string RowText(int row) const;

 private:
  static std::size_t Index(int col, int row) { return machine::CellIndex(col - 1, row - 1); }
};

// The PC's display now.
Screen CaptureScreen(Nanos at);

// Whether two moments look the same, whenever they were taken.
bool SameDisplay(const Screen& a, const Screen& b);

}  // namespace host

// Where in its cell the VGA draws the cursor, from the shape the BIOS keeps.
#pragma once

#include <optional>

#include "platform/platform.h"

namespace host {

// Scan lines of the cell, 0 at the top, both included.
struct CursorLines {
  int first = 0;
  int last = 0;
  friend bool operator==(const CursorLines&, const CursorLines&) = default;
};

// The lines for the start and end lines the BIOS keeps at 0040:0061 and
// 0040:0060, or nothing when the cursor is off. A shape given for the
// 8-line cells of the colour card is scaled to the 16-line cell as a VGA
// BIOS does; bit 5 of the start turns the cursor off, and so does a start
// below the end or past the cell.
std::optional<CursorLines> CursorScanLines(Byte start, Byte end);

}  // namespace host

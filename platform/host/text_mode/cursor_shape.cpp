// The VGA BIOS's cursor emulation and the CRT controller's cursor lines.
#include "platform/host/text_mode/cursor_shape.h"

#include <algorithm>

#include "platform/host/text_mode/vga_font.h"

namespace host {

namespace {

constexpr Byte kCursorOff = 0x20;
constexpr Byte kLineBits = 0x1F;
constexpr int kColorCardLines = 8;

// What the BIOS programs into the CRT controller for a shape meant for the
// colour card's 8-line cells: the same place, scaled to the VGA's cell.
CursorLines Emulated(int start, int end) {
  if (end >= kColorCardLines) return {start, end};
  constexpr int scale = kGlyphRows / kColorCardLines;
  // An underline (end right after start) stays the cell's last two lines.
  const int first = end == start + 1 ? (end + 1) * scale - 2 : (start + 1) * scale - 1;
  return {first, (end + 1) * scale - 1};
}

}  // namespace

std::optional<CursorLines> CursorScanLines(Byte start, Byte end) {
  if (start & kCursorOff) return std::nullopt;
  const CursorLines lines = Emulated(start & kLineBits, end & kLineBits);
  if (lines.first > lines.last || lines.first >= kGlyphRows) return std::nullopt;
  return CursorLines{lines.first, std::min(lines.last, kGlyphRows - 1)};
}

}  // namespace host

// The virtual PC's 1 MiB of memory, addressed by segment and offset, and the
// places in it that the BIOS and the video adapter own.
#pragma once

#include <bitset>
#include <vector>

#include "platform/platform.h"

namespace machine {

inline constexpr Word kBiosDataSegment = 0x0040;
inline constexpr Word kEquipmentOffset = 0x0010;
inline constexpr Word kVideoModeOffset = 0x0049;
inline constexpr Word kScreenColumnsOffset = 0x004A;
inline constexpr Word kCursorPlaceOffset = 0x0050;  // column, then row, 0-based
inline constexpr Word kCursorShapeOffset = 0x0060;  // end line, then start line
inline constexpr Word kScreenRowsOffset = 0x0084;   // last row, 0-based

inline constexpr Word kColorVideoSegment = 0xB800;
inline constexpr Word kMonoVideoSegment = 0xB000;

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kScreenBytes = kColumns * kRows * 2;
inline constexpr int kScreenCells = kColumns * kRows;

// A cell of the text screen by its 0-based column and row: its place among the
// cells, row by row from the top, and its byte offset in video memory, where
// each cell is a character byte and then its attribute.
constexpr std::size_t CellIndex(int col, int row) { return std::size_t(row * kColumns + col); }
constexpr Word CellOffset(int col, int row) { return Word(CellIndex(col, row) * 2); }

// One flag a cell of a text screen, row by row from the top.
using CellMask = std::bitset<kScreenCells>;

class Memory {
 public:
  Memory() : bytes_(kSize, 0) {}

  Byte Read(Word segment, Word offset) const { return bytes_[Linear(segment, offset)]; }
  void Write(Word segment, Word offset, Byte value) {
    const std::size_t at = Linear(segment, offset);
    bytes_[at] = value;
    const std::size_t into_screen = at - screen_start_;  // wraps below the screen
    if (into_screen < std::size_t{kScreenBytes}) written_.set(into_screen / 2);
  }
  Word ReadWord(Word segment, Word offset) const {
    return Word(Read(segment, offset) | (Read(segment, Word(offset + 1)) << 8));
  }
  void WriteWord(Word segment, Word offset, Word value) {
    Write(segment, offset, Byte(value));
    Write(segment, Word(offset + 1), Byte(value >> 8));
  }

  // The text screen at the segment's start has its written cells recorded,
  // whoever writes them, from now on: what was written over a screen since a
  // moment is known even where it left a cell as it was.
  void RecordScreenWrites(Word segment) {
    screen_start_ = std::size_t{segment} << 4;
    ForgetScreenWrites();
  }
  void ForgetScreenWrites() { written_.reset(); }
  const CellMask& ScreenWrites() const { return written_; }

 private:
  static constexpr std::size_t kSize = 1 << 20;
  // Real-mode addresses wrap at 1 MiB, as on a PC without the A20 line.
  static std::size_t Linear(Word segment, Word offset) {
    return ((std::size_t{segment} << 4) + offset) & (kSize - 1);
  }
  std::vector<Byte> bytes_;
  std::size_t screen_start_ = std::size_t{kColorVideoSegment} << 4;
  CellMask written_;
};

}  // namespace machine

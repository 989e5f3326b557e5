// The VGA's 80x25 text mode as a picture: what a PC's monitor showed for a
// screen, pixel for pixel, for every host that draws one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/host/core/screen_capture.h"

namespace host {

inline constexpr int kCellWidth = 9, kCellHeight = 16;
inline constexpr int kPictureWidth = machine::kColumns * kCellWidth;  // 720
inline constexpr int kPictureHeight = machine::kRows * kCellHeight;   // 400
inline constexpr int kPictureBytesPerPixel = 4;
inline constexpr std::size_t kPictureBytes =
    std::size_t(kPictureWidth) * kPictureHeight * kPictureBytesPerPixel;

// Red, green, blue and alpha bytes of each pixel, row by row from the top.
struct Picture {
  std::vector<std::uint8_t> rgba;
};

// Which half of their blink the blinking characters and the cursor are in.
struct BlinkPhase {
  bool characters_shown = true;
  bool cursor_shown = true;
  friend bool operator==(const BlinkPhase&, const BlinkPhase&) = default;
};

// The phase the VGA's frame counter gives at a moment: the cursor turns every
// 8 frames, blinking characters every 16.
BlinkPhase BlinkPhaseAt(machine::Nanos at);

Picture DrawTextMode(const Screen& screen, BlinkPhase phase);
// The same into a picture kept from one drawing to the next, which then
// needs no memory of its own: every pixel is drawn anew.
void DrawTextMode(const Screen& screen, BlinkPhase phase, Picture& picture);

// A block of cells, 0-based, its last column and row included; empty when
// it holds none.
struct CellBlock {
  int first_col = 0, first_row = 0;
  int last_col = -1, last_row = -1;
  bool Empty() const { return last_col < first_col || last_row < first_row; }
  friend bool operator==(const CellBlock&, const CellBlock&) = default;
};

// A picture kept up to date with the screen: each Paint redraws only the
// cells whose look changed since the last (all of them after a change of
// the palette, the blink switch or the adapter), with the same pixels as
// DrawTextMode. A sweep's step redraws a few cells, not 2000. It is the one
// judge of what changed: a host sends on only the cells it drew, and paints
// again when the next turn it gives is due.
class TextModePainter {
 public:
  // The screen as shown at a moment: in the phase BlinkPhaseAt gives, except
  // that what does not blink on the screen is held shown, so that a turn
  // of the phase draws only what it shows.
  const Picture& Paint(const Screen& screen, machine::Nanos at);
  const Picture& Paint(const Screen& screen, BlinkPhase phase);
  // How many cells the last Paint drew.
  int CellsDrawn() const { return cells_drawn_; }
  // The smallest block holding every cell the last Paint drew: the pixels
  // that differ from the picture before it are all in there.
  CellBlock Changed() const { return changed_; }
  // After a Paint at a moment: the first moment after it at which the
  // screen's picture turns (its cursor or blinking characters); none when
  // nothing on it blinks.
  std::optional<machine::Nanos> NextTurn() const { return next_turn_; }

 private:
  Picture picture_;
  std::optional<Screen> drawn_;
  BlinkPhase drawn_phase_;
  int cells_drawn_ = 0;
  CellBlock changed_;
  std::optional<machine::Nanos> next_turn_;
};

}  // namespace host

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

// A picture kept up to date with the screen: each Paint redraws only the
// cells whose look changed since the last (all of them after a change of
// the palette, the blink switch or the adapter), with the same pixels as
// DrawTextMode. A sweep's step redraws a few cells, not 2000.
class TextModePainter {
 public:
  const Picture& Paint(const Screen& screen, BlinkPhase phase);
  // How many cells the last Paint drew.
  int CellsDrawn() const { return cells_drawn_; }

 private:
  Picture picture_;
  std::optional<Screen> drawn_;
  BlinkPhase drawn_phase_;
  int cells_drawn_ = 0;
};

}  // namespace host

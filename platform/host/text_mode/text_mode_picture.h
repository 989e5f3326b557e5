// The VGA's 80x25 text mode as a picture: what a PC's monitor showed for a
// screen, pixel for pixel, for every host that draws one.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/screen_capture.h"

namespace host {

inline constexpr int kCellWidth = 9, kCellHeight = 16;
inline constexpr int kPictureWidth = machine::kColumns * kCellWidth;  // 720
inline constexpr int kPictureHeight = machine::kRows * kCellHeight;   // 400
inline constexpr int kPictureBytesPerPixel = 4;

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

}  // namespace host

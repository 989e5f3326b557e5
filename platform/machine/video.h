// The display adapter's state outside video memory, and the BIOS video
// services of software interrupt 10h that the program uses.
#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace machine {

class Memory;

inline constexpr std::array<Byte, 16> kDefaultPalette{0,  1,  2,  3,  4,  5,  20, 7,
                                                      56, 57, 58, 59, 60, 61, 62, 63};

struct Rgb {
  Byte r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The EGA/VGA 64-colour set: bits 0-2 are blue, green and red at two thirds,
// bits 3-5 the same at one third.
constexpr Rgb PaletteRgb(Byte value) {
  auto channel = [value](int primary, int secondary) {
    return Byte(((value >> primary) & 1) * 0xAA + ((value >> secondary) & 1) * 0x55);
  };
  return Rgb{channel(2, 5), channel(1, 4), channel(0, 3)};
}

struct Adapter {
  std::array<Byte, 16> palette = kDefaultPalette;
  bool blink = true;  // attribute bit 7 blinks, else it selects a bright background
};

void VideoService(Memory& memory, Adapter& adapter, Registers& regs);

}  // namespace machine

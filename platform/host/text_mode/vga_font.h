// The PC's 8x16 text-mode font: the rows of each code page 437 character's
// glyph, top row first, leftmost pixel in the high bit.
#pragma once

#include <array>

#include "platform/platform.h"

namespace host {

inline constexpr int kGlyphRows = 16;
using Glyph = std::array<Byte, kGlyphRows>;

// Built from console fonts when the program is built; no font file is read
// at run time.
extern const std::array<Glyph, 256> kVgaFont;

}  // namespace host

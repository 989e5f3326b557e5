// Attribute to terminal colour: attribute -> palette register -> 64-colour
// value -> RGB, then the terminal's SGR parameters for that colour.
#pragma once

#include <array>
#include <string>

#include "platform/machine/video.h"

namespace host {

enum class ColorMode { TrueColor, Palette256, Ansi16 };

// How one cell looks: its colours as the adapter shows them, and blinking.
struct CellLook {
  machine::Rgb fore;
  machine::Rgb back;
  bool blinking = false;
  // Attribute 07h on the user's screen is the terminal's own default colours.
  bool terminal_default = false;
  friend bool operator==(const CellLook&, const CellLook&) = default;
};

CellLook LookOf(Byte attr, const std::array<Byte, 16>& palette, bool blink);

// The SGR sequence that selects the look, from a reset.
std::string SgrFor(const CellLook& look, ColorMode mode);

// The nearest of the xterm 256 colours, and of the 16 ANSI colours (0-15).
int Nearest256(machine::Rgb rgb);
int Nearest16(machine::Rgb rgb);

ColorMode ColorModeFromEnvironment(const char* colorterm, const char* term);

}  // namespace host

// Code page 437 as Unicode: what each byte of video memory looks like.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace host {

// The glyph of a character cell; 0 is drawn as a space, control codes as
// their glyphs, never as controls.
char32_t Cp437Glyph(Byte ch);

// Appends the glyph's UTF-8 bytes.
void AppendUtf8(std::string& out, char32_t glyph);

// The code page 437 text of UTF-8 text; characters it lacks become '?'.
// Returns nothing when the text is not valid UTF-8.
std::optional<std::string> Cp437FromUtf8(std::string_view utf8);

}  // namespace host

// Code page 437 as Unicode: what each byte of video memory looks like.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/host/core/utf8.h"
#include "platform/platform.h"

namespace host {

// The glyph of a character cell; 0 is drawn as a space, control codes as
// their glyphs, never as controls.
char32_t Cp437Glyph(Byte ch);

// The character whose glyph is the code point, if code page 437 has one;
// a blank comes back as 20h, never as 0 or FFh.
std::optional<Byte> Cp437FromCodePoint(char32_t code);

// The printable character a typed or pasted code point is. A glyph that
// stands for a control code (U+2190 for Esc, U+266A for Enter) is text, never that
// control, so it has none, as a character the code page lacks has none.
std::optional<Byte> Cp437TypedFromCodePoint(char32_t code);

// The code page 437 text of UTF-8 text; characters it lacks become '?' and
// control characters blanks. Returns nothing when the text is not strict UTF-8.
std::optional<std::string> Cp437FromUtf8(std::string_view utf8);

}  // namespace host

// Escaping user text for messages.
#include "platform/host/messages.h"

#include <cstddef>

namespace host {

namespace {

void AppendHex(std::string& out, unsigned char byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

// The length of the well-formed UTF-8 sequence at the start of text, or 0
// (overlong forms, surrogates and code points past U+10FFFF are not well formed).
std::size_t Utf8Length(std::string_view text, char32_t& code_point) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  if (code_point < min || code_point > 0x10FFFF) return 0;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return 0;
  return length;
}

}  // namespace

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      char32_t code_point = 0;
      const std::size_t length = Utf8Length(text.substr(i), code_point);
      // A C1 control is as much a command to a UTF-8 terminal as ESC is.
      if (length == 0 || code_point < 0xA0) {
        const std::size_t bad = length == 0 ? 1 : length;
        for (std::size_t k = 0; k < bad; ++k)
          AppendHex(out, static_cast<unsigned char>(text[i + k]));
        i += bad;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case 0x1B: out += "\\e"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\v': out += "\\v"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          AppendHex(out, c);
        } else {
          out += char(c);
        }
    }
    ++i;
  }
  return out;
}

// Built by appending, never by concatenating temporaries, which g++ 12 at
// -O3 warns about falsely.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  quoted += Escaped(text);
  quoted += '\'';
  return quoted;
}

}  // namespace host

// Escaping user text for messages.
#include "platform/host/core/messages.h"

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

// The escape of the character at the start of text, or its UTF-8 sequence
// when that is printable, appended to out; the bytes of text it stands for.
std::size_t EscapeOne(std::string_view text, std::string& out) {
  const auto c = static_cast<unsigned char>(text[0]);
  if (c >= 0x80) {
    char32_t code_point = 0;
    const std::size_t length = Utf8Length(text, code_point);
    // A C1 control is as much a command to a UTF-8 terminal as ESC is.
    if (length == 0 || code_point < 0xA0) {
      const std::size_t bad = length == 0 ? 1 : length;
      for (std::size_t k = 0; k < bad; ++k) AppendHex(out, static_cast<unsigned char>(text[k]));
      return bad;
    }
    out.append(text.substr(0, length));
    return length;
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
  return 1;
}

// Escapes text into out a character at a time, stopping before one whose
// escape would take out past max_columns characters; the bytes of text used.
std::size_t EscapeInto(std::string_view text, std::string& out, std::size_t max_columns) {
  std::size_t used = 0;
  std::size_t columns = 0;
  std::string unit;
  while (used < text.size()) {
    unit.clear();
    const std::size_t length = EscapeOne(text.substr(used), unit);
    // An escape is ASCII, a column a byte; a printable sequence is one character.
    const std::size_t width = static_cast<unsigned char>(unit[0]) >= 0x80 ? 1 : unit.size();
    if (columns + width > max_columns) break;
    out += unit;
    columns += width;
    used += length;
  }
  return used;
}

}  // namespace

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  EscapeInto(text, out, std::string::npos);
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

std::string QuotedCut(std::string_view text, std::size_t columns) {
  constexpr std::string_view kMore = "...";
  std::string quoted = "'";
  if (EscapeInto(text, quoted, columns) < text.size()) {
    quoted.resize(1);
    EscapeInto(text, quoted, columns > kMore.size() ? columns - kMore.size() : 0);
    quoted += kMore;
  }
  quoted += '\'';
  return quoted;
}

std::string QuotingMessage(std::string_view before, std::string_view value,
                           std::string_view after) {
  // A value keeps a few characters even where the words leave it no room.
  constexpr std::size_t kLeastValueColumns = 8;
  constexpr std::size_t kQuotes = 2;
  const std::size_t words = kMessagePrefixColumns + before.size() + after.size() + kQuotes;
  const std::size_t room =
      words + kLeastValueColumns < kMessageColumns ? kMessageColumns - words : kLeastValueColumns;
  std::string message(before);
  message += QuotedCut(value, room);
  message += after;
  return message;
}

}  // namespace host

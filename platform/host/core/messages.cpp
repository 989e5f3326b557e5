// Escaping user text for messages.
#include "platform/host/core/messages.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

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

// The controls of Unicode's bidirectional algorithm: each can reorder the
// text around it as a terminal shows it.
bool IsBidiControl(char32_t code_point) {
  return code_point == 0x061C || code_point == 0x200E || code_point == 0x200F ||
         (code_point >= 0x202A && code_point <= 0x202E) ||
         (code_point >= 0x2066 && code_point <= 0x2069);
}

// The escape of the character at the start of text, or its UTF-8 sequence
// when that is printable, appended to out; the bytes of text it stands for.
std::size_t EscapeOne(std::string_view text, std::string& out) {
  const auto c = static_cast<unsigned char>(text[0]);
  if (c >= 0x80) {
    char32_t code_point = 0;
    const std::size_t length = Utf8Length(text, code_point);
    // A C1 control is as much a command to a UTF-8 terminal as ESC is.
    if (length == 0 || code_point < 0xA0 || IsBidiControl(code_point)) {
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

// The columns of one character as EscapeOne wrote it: an escape is ASCII, a
// column a byte; a printable sequence is one character.
std::size_t Columns(const std::string& unit) {
  return static_cast<unsigned char>(unit[0]) >= 0x80 ? 1 : unit.size();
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
    const std::size_t width = Columns(unit);
    if (columns + width > max_columns) break;
    out += unit;
    columns += width;
    used += length;
  }
  return used;
}

// An escaped character: what it is written as, and the columns it takes.
struct Shown {
  std::string text;
  std::size_t columns;
  bool slash;
};

std::vector<Shown> ShownCharacters(std::string_view text) {
  std::vector<Shown> shown;
  for (std::size_t used = 0; used < text.size();) {
    Shown one;
    const std::size_t length = EscapeOne(text.substr(used), one.text);
    one.columns = Columns(one.text);
    one.slash = text[used] == '/';
    shown.push_back(std::move(one));
    used += length;
  }
  return shown;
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

std::string QuotedMiddleCut(std::string_view text, std::size_t columns) {
  constexpr std::string_view kMore = "...";
  const std::vector<Shown> shown = ShownCharacters(text);
  std::size_t total = 0;
  for (const Shown& one : shown) total += one.columns;
  std::string quoted = "'";
  if (total <= columns) {
    for (const Shown& one : shown) quoted += one.text;
    return quoted + "'";
  }
  const std::size_t room = columns > kMore.size() ? columns - kMore.size() : 0;
  // The end to keep: from the slash before the folder, else from the last
  // slash, else as much as half the room.
  std::vector<std::size_t> ends;
  std::size_t slashes = 0;
  for (std::size_t i = shown.size(); i-- > 0 && slashes < 2;) {
    if (shown[i].slash && i + 1 < shown.size()) {
      ends.push_back(i);
      ++slashes;
    }
  }
  std::reverse(ends.begin(), ends.end());
  std::size_t tail_start = shown.size();
  std::size_t tail_columns = 0;
  for (const std::size_t start : ends) {
    std::size_t width = 0;
    for (std::size_t i = start; i < shown.size(); ++i) width += shown[i].columns;
    if (width <= room) {
      tail_start = start, tail_columns = width;
      break;
    }
  }
  if (tail_start == shown.size()) {
    while (tail_start > 0 && tail_columns + shown[tail_start - 1].columns <= room / 2) {
      tail_columns += shown[--tail_start].columns;
    }
  }
  std::size_t head_columns = 0;
  for (std::size_t i = 0; i < tail_start; ++i) {
    if (head_columns + shown[i].columns + tail_columns > room) break;
    quoted += shown[i].text;
    head_columns += shown[i].columns;
  }
  quoted += kMore;
  for (std::size_t i = tail_start; i < shown.size(); ++i) quoted += shown[i].text;
  return quoted + "'";
}

std::string QuotingMessage(std::string_view before, std::string_view value,
                           std::string_view after) {
  // A value keeps a few characters even where the words leave it no room,
  // and a short one, as long as any 64-bit number, is never cut: "-10...01"
  // for -100.00001 tells nothing.
  constexpr std::size_t kLeastValueColumns = 8;
  constexpr std::size_t kWholeValueColumns = 20;
  constexpr std::size_t kQuotes = 2;
  const std::size_t words = kMessagePrefixColumns + before.size() + after.size() + kQuotes;
  std::size_t room =
      words + kLeastValueColumns < kMessageColumns ? kMessageColumns - words : kLeastValueColumns;
  std::size_t value_columns = 0;
  for (const Shown& one : ShownCharacters(value)) value_columns += one.columns;
  if (value_columns <= kWholeValueColumns) room = std::max(room, value_columns);
  std::string message(before);
  message += QuotedMiddleCut(value, room);
  message += after;
  return message;
}

}  // namespace host

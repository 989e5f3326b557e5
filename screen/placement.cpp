// Centred and positioned writing, and cutting texts.
#include "screen/screen.h"

namespace {

constexpr int kCentreColumn = 40;
constexpr std::string_view kLineBreakMarker = "\n\r";

}  // namespace

void WriteCentered(const ShortText& text) {
  std::string_view s = text.View();
  // The true length, so a text of 128 characters or more centres by the same
  // rule as a short one.
  int length = int(s.size());
  if (RightChars(text, 2).View() == kLineBreakMarker) length -= 2;
  if (LeftChars(text, 2).View() == kLineBreakMarker) {
    length -= 2;
    PutLine();
    s.remove_prefix(2);
  }
  const int col = kCentreColumn - length / 2;
  // A column outside 1..255 cannot be a screen column; it is ignored as one
  // outside the window would be.
  if (col >= 1) MoveCursor(Byte(col), CursorRow());
  PutText(s);
}

void WriteAt(Byte col, Byte row, const ShortText& text) {
  MoveCursor(col, row);
  PutText(text.View());
}

void SetWindowKeepCursor(Byte top, Byte left, Byte bottom, Byte right) {
  const Byte col = CursorColumn();
  const Byte row = CursorRow();
  SetTextWindow(left, top, right, bottom);
  MoveCursor(col, row);
}

ShortText LeftChars(const ShortText& text, Byte count) { return text.View().substr(0, count); }

ShortText RightChars(const ShortText& text, Byte count) {
  const std::string_view s = text.View();
  return s.substr(s.size() > count ? s.size() - count : 0);
}

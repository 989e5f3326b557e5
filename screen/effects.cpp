// Row-by-row wipes, the spinner, and discarding waiting keys.
#include <array>

#include "screen/screen.h"

namespace {

constexpr Word kWipeRowMs = 40;
constexpr Word kSpinnerFrameMs = 110;
constexpr std::array<char, 8> kSpinnerFrames{'/', '\xC4', '\\', '|', '/', '\xC4', '\\', '|'};

void Wipe(int first_row, int step) {
  HideCursor();
  for (int row = first_row; row >= 1 && row <= 25; row += step) {
    MoveCursor(1, Byte(row));
    ClearLineEnd();
    WaitMs(kWipeRowMs);
  }
  ClearWindow();
  ShowCursor();
}

}  // namespace

void WipeDown() { Wipe(1, +1); }
void WipeUp() { Wipe(25, -1); }

void SpinUntilKey() {
  const Byte col = CursorColumn();
  const Byte row = CursorRow();
  std::size_t frame = 1;
  HideCursor();
  while (!KeyWaiting()) {
    WriteAt(col, row, std::string_view(&kSpinnerFrames[frame - 1], 1));
    if (frame == kSpinnerFrames.size()) frame = 0;
    ++frame;
    WaitMs(kSpinnerFrameMs);
  }
  ShowCursor();
}

void FlushKeys() {
  while (KeyWaiting()) GetKey();
}

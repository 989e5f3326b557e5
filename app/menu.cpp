// The one-line menu: the two sweeps, the frequency display switch and ESC.
#include "app/hearing_test.h"
#include "screen/screen.h"

namespace {

constexpr char kEsc = 27;

}  // namespace

void Menu() {
  SetColors(15, 24);
  ShowFreq = true;
  HideCursor();
  do {
    MoveCursor(1, CursorRow());
    PutText("Type of test: [1] Low to High [2] High to Low [3] Display: ");
    PutBool(ShowFreq, 5);
    PutText(" [ESC] quits  ");
    Key = GetKey();
    if (Key == '3') ShowFreq = !ShowFreq;
  } while (Key != kEsc && Key != '1' && Key != '2');
  PutLine();
  if (Key == kEsc) CloseProgram();
  if (Key == '1') {
    RisingSweep();
  } else {
    FallingSweep();
  }
}

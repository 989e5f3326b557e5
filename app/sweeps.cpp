// The rising and the falling sweep, and the result line.
#include "app/hearing_test.h"
#include "screen/screen.h"

namespace {

struct Sweep {
  std::string_view announcement;
  bool high_to_low;
  Integer freq_before_first_step;
  Integer change;
  Integer last_tone;
  Word wait_ms;
  Word extra_wait_ms;
  bool (*needs_extra_wait)(Integer freq);
};

constexpr Sweep kRising{"Beginning Test at 1 Hz (Ending at 32000)", false, 0, +8, 32000, 20, 80,
                        [](Integer freq) { return freq > 14000; }};

constexpr Sweep kFalling{"Beginning Test at 80 Hz (Ending at 1 Hz)", true, 80, -1, 1, 200, 200,
                         [](Integer freq) { return freq < 20; }};

void Run(const Sweep& sweep) {
  PutText(sweep.announcement);
  PutLine();
  HighToLow = sweep.high_to_low;
  Freq = sweep.freq_before_first_step;
  SetColors(7, 24);
  for (;;) {
    Freq = Integer(Freq + sweep.change);
    if (ShowFreq) {
      MoveCursor(1, CursorRow());
      PutNumber(Freq);
      PutText("        ");
    }
    ToneOn(Word(Freq));
    WaitMs(sweep.wait_ms);
    if (sweep.needs_extra_wait(Freq)) WaitMs(sweep.extra_wait_ms);
    if (Freq == sweep.last_tone) break;
    // The key is left waiting; the closing wait discards it.
    if (KeyWaiting()) break;
  }
}

}  // namespace

void RisingSweep() { Run(kRising); }
void FallingSweep() { Run(kFalling); }

void WriteResult() {
  ToneOff();
  SetColors(10, 24);
  MoveCursor(1, CursorRow());
  PutText("You ended at ");
  PutNumber(Freq);
  PutLine();
}

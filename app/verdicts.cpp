// The verdicts on the frequency reached, one threshold table per direction.
#include "app/verdicts.h"

#include <array>

#include "app/hearing_test.h"
#include "screen/screen.h"

namespace {

constexpr Piece kFreqPiece{{}, true};

// Rows are tried from the top; the first that matches is written.
constexpr std::array kFallingVerdicts{
    VerdictRow{Match::Above,
               50,
               {Line{Piece{"For the high to low range, your hearing is poor; consult a doctor."}}}},
    VerdictRow{
        Match::Above,
        30,
        {Line{Piece{"For the high to low range, your hearing is OK but you should be careful."}}}},
    VerdictRow{
        Match::Above,
        20,
        {Line{Piece{"Your low range hearing is OK.  But remember this is the PC Speaker."}}}},
    VerdictRow{Match::Equals,
               1,
               {Line{Piece{"For the high to low test, you should be able to hear at 1 Hz."}},
                Line{Piece{"But remember the PC Speaker doesn't have a LOW range, it goes to"}},
                Line{Piece{"about 40 Hz at its lowest, so the 1 is really 40."}}}},
};

constexpr std::array kRisingVerdicts{
    VerdictRow{Match::Above,
               16500,
               {Line{Piece{"Your hearing is superb.  Not many people are able to hear at "},
                     kFreqPiece, Piece{" Hz."}}}},
    VerdictRow{Match::Above,
               14500,
               {Line{Piece{"Your hearing is normal.  If you are an adult, this is excellent."}}}},
    VerdictRow{Match::Above,
               13500,
               {Line{Piece{"Your hearing's a little flaky. Consider listening to music softer.\n\r"
                           "  Change your habits now!"}}}},
    VerdictRow{
        Match::Always,
        0,
        {Line{Piece{"You're starting to go deaf.  It is advised you consult an ear doctor."}}}},
};

bool Matches(const VerdictRow& row, Integer freq) {
  switch (row.match) {
    case Match::Above: return freq > row.threshold;
    case Match::Equals: return freq == row.threshold;
    case Match::Always: return true;
  }
  return false;
}

}  // namespace

const VerdictRow* FindVerdict(bool high_to_low, Integer freq) {
  const std::span<const VerdictRow> table = high_to_low
                                                ? std::span<const VerdictRow>(kFallingVerdicts)
                                                : std::span<const VerdictRow>(kRisingVerdicts);
  for (const VerdictRow& row : table) {
    if (Matches(row, freq)) return &row;
  }
  return nullptr;
}

void WriteVerdict() {
  SetColors(12, 24);
  const VerdictRow* row = FindVerdict(HighToLow, Freq);
  if (row == nullptr) return;
  for (const Line& line : row->lines) {
    if (line[0].text.empty() && !line[0].is_freq) break;
    for (const Piece& piece : line) {
      if (piece.is_freq) {
        PutNumber(Freq);
      } else if (!piece.text.empty()) {
        PutText(piece.text);
      }
    }
    PutLine();
  }
}

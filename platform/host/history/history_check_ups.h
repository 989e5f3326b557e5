// A check-up's words in the history: its state, its steps and each ear's
// result, one way for the table, the summary, the CSV and the picture.
#pragma once

#include <string>

#include "platform/host/history/kept_runs.h"

namespace host {

// "complete", or "left part way".
std::string StateText(const KeptCheckUp& check_up);
// "channels right, headphones pass (6 of 6), reaction 300 ms".
std::string StepsText(const KeptCheckUp& check_up);
// "left 15040 Hz, range 100 Hz, corrected 15016 Hz, grade fair"; an ear
// without its result says how far it went.
std::string EarResultText(const KeptCheckUp::EarResult& ear);
// A check-up's figure in whole Hz, halves rounded up, as the table gives them.
int WholeHz(double hz);

}  // namespace host

// The words for a check-up's line.
#include "platform/host/history/history_check_ups.h"

#include <cmath>

#include "platform/host/history/history_summary.h"

namespace host {

namespace {

// Puts a kept check-up into short phrases: its state, its steps and each ear's result. Values that
// are absent get words of their own or are left out, so an unfinished check-up still reads whole.
std::string Hz(double hz) { return std::to_string(WholeHz(hz)) + " Hz"; }

// The record's names, in words.
std::string ChannelWords(const std::string& outcome) {
  // An outcome not listed here passes through unchanged.
  if (outcome == "left_silent") return "the left ear heard nothing";
  if (outcome == "right_silent") return "the right ear heard nothing";
  if (outcome == "nothing") return "nothing heard";
  return outcome;
}

}  // namespace

// Halves round up: 14,999.5 becomes 15,000.
int WholeHz(double hz) { return int(std::floor(hz + 0.5)); }

std::string StateText(const KeptCheckUp& check_up) {
  return check_up.complete ? "complete" : "left part way";
}

std::string StepsText(const KeptCheckUp& check_up) {
  // An empty name means that the step was not finished.
  std::string text = "channels " + (check_up.channels.empty() ? std::string("not finished")
                                                              : ChannelWords(check_up.channels));
  text += ", headphones ";
  if (check_up.headphones.empty()) {
    text += "not finished";
  } else {
    text += check_up.headphones;
    if (check_up.headphones_right)
      text += " (" + std::to_string(*check_up.headphones_right) + " of 6)";
  }
  text += ", reaction " + (check_up.reaction_ms ? std::to_string(*check_up.reaction_ms) + " ms"
                                                : std::string("not measured"));
  return text;
}

// Without a median, the text gives just the number of runs and ends there, so range, correction
// and grade appear only beside a median. One run gives "1 run, no result" after the ear's name.
std::string EarResultText(const KeptCheckUp::EarResult& ear) {
  std::string text = NameOf(ear.ear);
  if (!ear.median_hz) {
    const std::size_t runs = ear.runs_hz.size();
    return text + " " + std::to_string(runs) + (runs == 1 ? " run" : " runs") + ", no result";
  }
  text += " " + Hz(*ear.median_hz);
  if (ear.range_hz) text += ", range " + Hz(*ear.range_hz);
  if (ear.corrected_hz) text += ", corrected " + Hz(*ear.corrected_hz);
  text += ear.grade.empty() ? std::string(", not graded") : ", grade " + ear.grade;
  if (ear.beyond_output) text += ", beyond the output";
  return text;
}

}  // namespace host

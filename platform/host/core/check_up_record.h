// The check-up's record: one line of JSON beside its runs' own, each of
// which names the check-up's id. A check-up left part way keeps what was
// done, marked incomplete.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/core/check_up_answers.h"
#include "platform/host/core/check_up_plan.h"
#include "platform/host/core/result_line.h"

namespace host {

// The check-up's id: its seed, as 16 hex digits.
std::string CheckUpId(std::uint64_t seed);

// One ear's runs and catch trials, as far as they went.
struct CheckUpEar {
  Ear ear = Ear::Both;                     // both, after the headphone check failed
  std::vector<double> output_hz;           // the runs that counted, in order
  std::optional<CatchPlan> catch_plan{};   // none before the catch trials
  std::vector<milliseconds> catch_keys{};  // from the start of the catch trials
};

struct CheckUpRecord {
  std::string id;
  std::chrono::system_clock::time_point ended;
  bool complete = false;
  int top_hz = 0;  // 0: the output takes no samples
  std::vector<ChannelTrial> channels;
  std::vector<AntiphaseAnswer> headphones;
  std::vector<ReactionTrial> reaction;
  std::vector<CheckUpEar> ears;
};

// The record as one line of JSON, its line end included: each step's
// answers, and an outcome for each step that was finished (null for one
// that was not).
std::string CheckUpLine(const CheckUpRecord& record, const RecordSource& source = {});

}  // namespace host

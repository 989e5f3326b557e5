// The check-up's steps in order, for every host: what is played and asked,
// what follows from each answer, and the record it leaves, complete or
// not. The host plays, listens and runs the program; this says what next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/core/check_up_answers.h"
#include "platform/host/core/check_up_plan.h"
#include "platform/host/core/check_up_record.h"
#include "platform/host/core/run_record.h"

namespace host {

// What a host does for the check-up. Each call that waits on the person
// gives none when they left it (Esc between steps, an ending signal).
class CheckUpHost {
 public:
  virtual ~CheckUpHost() = default;
  // Lines for the person, between steps.
  virtual void Say(const std::string& lines) = 0;
  // Step 1: a 1 kHz tone to the channel; what the person heard.
  virtual std::optional<ChannelAnswer> AskChannel(Ear played) = 0;
  // Step 2: the trial's three tones; which the person took for the quietest.
  virtual std::optional<int> AskQuietest(const std::vector<PlannedTone>& tones) = 0;
  // Step 3: a 1 kHz tone of the length; the key from its start as it left
  // the output, none for no key.
  struct Keyed {
    std::optional<milliseconds> key;
  };
  virtual std::optional<Keyed> TimeReaction(milliseconds length) = 0;
  // Step 4: a run of the program with the ear set, its record.
  virtual std::optional<RunRecord> Run(Ear ear) = 0;
  // After a run that does not count: whether to run it again.
  virtual bool RunAgain() = 0;
  // Step 5: the probes played to the ear; the keys, from the step's start.
  virtual std::optional<std::vector<milliseconds>> PlayProbes(Ear ear, const CatchPlan& plan) = 0;
  // Half the output's rate; 0 when it takes no samples.
  virtual int TopHz() const = 0;
  // The person's usual spread of a series, where the history has one.
  virtual std::optional<double> UsualSpreadHz() const { return std::nullopt; }
};

// The first lines: how long it takes and what to have ready.
std::string CheckUpIntro();

// Runs the check-up with the seed, through the host, into the record as it
// goes, so that a host that must end it part way keeps what was done;
// `ended` is left for the host to set.
void RunCheckUp(CheckUpHost& host, std::uint64_t seed, CheckUpRecord& record);

// The lines of the result, an ear a line.
std::string ResultLines(const CheckUpRecord& record);

}  // namespace host

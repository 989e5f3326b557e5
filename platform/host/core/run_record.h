// What a host knows at the end of a run, as plain values, and what they tell
// of it: how it ended, and the key that stopped its sweep.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/host/core/shown_result.h"
#include "platform/host/sound_values/output_setup.h"
#include "platform/machine/machine.h"

namespace host {

struct RunRecord {
  // The wall clock at the run's end: the record's only reading of it.
  std::chrono::system_clock::time_point ended;
  std::optional<int> exit_code;      // none when the host ended the run
  std::optional<ShownResult> shown;  // none when no sweep showed its result
  std::vector<machine::SpeakerEvent> tones;
  std::vector<machine::Nanos> key_times;  // when each key arrived, in order
  int output_rate_hz = 0;                 // 0: the output takes no samples
  // From an event to its sound leaving; none where it was not measured.
  std::optional<std::chrono::nanoseconds> output_latency = std::chrono::nanoseconds{};
  std::uint64_t merged_events = 0;              // changes the output merged into later ones
  std::uint64_t dropouts = 0;                   // times the output ran dry
  std::vector<machine::Nanos> dropout_times{};  // where the first of them were heard
  // An output could not be written: a run the program ended exits with the
  // write failure's code, and its record says that one.
  bool output_lost = false;
  // What the output played into, as its sound server said at the run's
  // start and at its end.
  OutputSetup setup_at_start{};
  OutputSetup setup_at_end{};
};

enum class RunOutcome {
  Sweep,      // a sweep showed its result, however the run ended after it
  Quit,       // the program ended without a sweep: ESC at the menu
  Break,      // Ctrl-Break
  Error,      // the program's run-time error
  HostEnded,  // the host ended the run: its script or time, a signal, a window closed
};

RunOutcome OutcomeOf(const RunRecord& record);

// When the key that stopped the shown sweep arrived: the first that arrived
// while it ran, or, when none did, the last typed ahead of it, which stops it
// after one step. None when the sweep ran to its last tone, where no key is
// looked for.
std::optional<machine::Nanos> StoppingKey(const ShownResult& shown,
                                          std::span<const machine::SpeakerEvent> tones,
                                          std::span<const machine::Nanos> keys);

// What the speaker played at the moment; none for silence.
std::optional<machine::SpeakerEvent> ToneAt(std::span<const machine::SpeakerEvent> tones,
                                            machine::Nanos at);

}  // namespace host

// How a run ended and which key stopped its sweep, from its record.
#include "platform/host/core/run_record.h"

#include <algorithm>
#include <iterator>

#include "platform/host/core/exit_codes.h"

namespace host {

namespace {

// When the sweep stopped: as the speaker fell silent after it began, or, if
// it never sounded, when its result was first seen.
machine::Nanos SweepStop(const ShownResult& shown, std::span<const machine::SpeakerEvent> tones) {
  for (auto event = tones.rbegin(); event != tones.rend(); ++event) {
    if (event->at > shown.result_seen) continue;
    if (event->divisor == 0 && event->at > shown.sweep_seen) return event->at;
    break;
  }
  return shown.result_seen;
}

}  // namespace

RunOutcome OutcomeOf(const RunRecord& record) {
  if (record.shown) return RunOutcome::Sweep;
  if (!record.exit_code) return RunOutcome::HostEnded;
  switch (*record.exit_code) {
    case kExitSuccess: return RunOutcome::Quit;
    case kExitBreak: return RunOutcome::Break;
    default: return RunOutcome::Error;
  }
}

std::optional<machine::Nanos> StoppingKey(const ShownResult& shown,
                                          std::span<const machine::SpeakerEvent> tones,
                                          std::span<const machine::Nanos> keys) {
  if (shown.result_hz == shown.sweep.last_hz) return std::nullopt;
  const machine::Nanos stop = SweepStop(shown, tones);
  std::optional<machine::Nanos> typed_ahead;
  for (const machine::Nanos at : keys) {
    if (at > stop) break;
    if (at > shown.sweep_seen) return at;
    typed_ahead = at;
  }
  return typed_ahead;
}

std::optional<machine::SpeakerEvent> ToneAt(std::span<const machine::SpeakerEvent> tones,
                                            machine::Nanos at) {
  const auto after = std::upper_bound(
      tones.begin(), tones.end(), at,
      [](machine::Nanos moment, const machine::SpeakerEvent& event) { return moment < event.at; });
  if (after == tones.begin() || std::prev(after)->divisor == 0) return std::nullopt;
  return *std::prev(after);
}

}  // namespace host

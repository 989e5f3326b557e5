// The tone log: what the speaker plays, as CSV rows `at_ms,divisor,hz`.
#pragma once

#include <span>
#include <string>

#include "platform/machine/machine.h"

namespace host {

inline constexpr std::string_view kToneLogHeader = "at_ms,divisor,hz\n";

// One row of the log, with its line end.
std::string ToneLogRow(const machine::SpeakerEvent& event);

// The whole log of the events, header first.
std::string TonesCsv(std::span<const machine::SpeakerEvent> tones);

}  // namespace host

// The sound a real-time run plays, as its options chose: the sound card, or
// silence with --audio none. The files come from RunOutputs.
#pragma once

#include <chrono>
#include <functional>
#include <variant>

#include "platform/host/audio/speaker_sink.h"
#include "platform/host/options/command_line.h"
#include "platform/host/outputs/outputs.h"

namespace host {

// The sinks the options chose; the sound card places events by the clock
// they are timed on.
std::variant<SinkFanOut, Refusal> OpenSoundSinks(const Options& options, HostClock clock);

}  // namespace host

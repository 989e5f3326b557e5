// The speaker's sinks a real-time run's options chose: the sound card unless
// --audio none, and the tone log with --tones.
#pragma once

#include <chrono>
#include <functional>
#include <variant>

#include "platform/host/audio/speaker_sink.h"
#include "platform/host/command_line.h"
#include "platform/host/outputs.h"

namespace host {

// The clock the sound card places events by: the one they are timed on.
using SinkClock = std::function<std::chrono::nanoseconds()>;

// The file sinks come from outputs, which must outlive the sinks.
std::variant<SpeakerSinks, Refusal> OpenRunSinks(const Options& options, RunOutputs& outputs,
                                                 SinkClock clock);

}  // namespace host

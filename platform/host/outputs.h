// The files a run leaves, for either host: checked before the run, so a long
// run is not lost to a typo, and written after it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/host/command_line.h"
#include "platform/machine/machine.h"

namespace host {

// Whether the file can be written ("-" is standard output); says why not.
bool CanWrite(const std::optional<std::string>& path);

// Writes the text ("-": to standard output); says so when it cannot.
bool WriteOutput(const std::string& path, const std::string& text);

// The --tones log and the --wav sound of the speaker's events.
bool WriteSpeakerOutputs(const Options& options, const std::vector<machine::SpeakerEvent>& tones,
                         machine::Nanos end);

}  // namespace host

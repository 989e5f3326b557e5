// tonalux --sound-check: the check's tones played on the sound card, opened
// once as a run opens it, at the run's level, each said on standard output as
// it starts, then what the output is and what to do. No terminal needed.
// A signal that asks the run to end silences the card and ends the check by it.
#pragma once

#include <ostream>

#include "platform/host/core/settings.h"

namespace host {

// The exit code: 0, 4 for no usable audio device, 5 when standard output
// cannot be written; each failure's line on `err`.
int RunSoundCheck(const Options& options, std::ostream& err);

}  // namespace host

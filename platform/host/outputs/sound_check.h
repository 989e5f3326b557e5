// tonalux --sound-check: the sound card opened as a run opens it, a 1 kHz tone
// at the run's level in the left ear, the right and both, each said as it
// plays, and what the output is. No terminal needed.
#pragma once

#include <ostream>

#include "platform/host/core/settings.h"

namespace host {

// 0, or the exit code for no usable audio device, with its line on `err`.
int RunSoundCheck(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace host

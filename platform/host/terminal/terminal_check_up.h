// tonalux --check-up in the terminal: the check-up's steps in plain lines and
// single keys, its tones on the sound card, and each run of the program
// full-screen between them, as a run is.
#pragma once

#include <functional>

#include "platform/host/core/settings.h"

namespace host {

// The exit code: 0 when the check-up was done or left with Esc; a run's or
// an output's failure's otherwise. An ending signal ends it as it ends a run,
// its record kept first.
int RunCheckUpInTerminal(const Options& options, const std::function<void()>& program);

}  // namespace host

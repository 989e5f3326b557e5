// The titles that name the ear under test, the window's and the terminal's:
// the picture stays the program's own, and the title says which ear hears.
#pragma once

#include <string>

#include "platform/host/sound_values/audio_settings.h"

namespace host {

// "left ear", "right ear", "both ears".
std::string EarNamed(Ear ear);

// During the test: "tonalux: left ear".
std::string TestingTitle(Ear ear);

// After it: which ear was tested and, when the next run may follow, the
// keys that run it, the other ear's first.
enum class NextRun { Offered, None };
std::string TestedTitle(Ear ear, NextRun next);

}  // namespace host

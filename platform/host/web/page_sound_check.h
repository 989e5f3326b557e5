// The page's sound check: the check's tones (sound_check_plan.h), 1 kHz in
// the left ear, then the right, then both, through the worklet as a run's
// sound goes, each said on the line as it plays.
#pragma once

#include "platform/host/audio/tone_synth.h"

namespace host::page {

// With an ear other than both in `settings`, that ear only, as the command
// line's check plays. The worklet is left set up for `settings`.
void PlaySoundCheck(const AudioSettings& settings, int rate);

}  // namespace host::page

// The check-up on the page: the core's steps (check_up_session.h) with the
// tones through the worklet, the questions and answers beside the screen,
// and each run of the program through the page's one run sequence.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/host/audio/tone_synth.h"
#include "platform/host/core/check_up_record.h"
#include "platform/host/core/run_record.h"

namespace host::page {

// A run of the program to the ear, its record marked with the check-up's
// id; none when the run did not end with a record.
using CheckUpRunner = std::function<std::optional<RunRecord>(Ear ear, const std::string& id)>;

// Keeps the check-up's record, as soon as it has ended.
using CheckUpKeeper = std::function<void(const CheckUpRecord& record)>;

// The check-up from the seed at the run's settings and the sound's rate, to
// its end or until the person leaves it; its record, `ended` set and kept
// before the panel is closed.
CheckUpRecord RunPageCheckUp(const AudioSettings& settings, int rate, std::uint64_t seed,
                             const CheckUpRunner& run, const CheckUpKeeper& keep);

}  // namespace host::page

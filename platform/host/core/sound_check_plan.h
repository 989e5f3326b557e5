// What the sound check plays and says, apart from the sound card it plays
// on: a 1 kHz tone in the left ear, the right, then both, each said as it
// starts, then what the output is and what to do next. No OS: every host and
// a later check-up can play these tones on its own output and show the lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/sound_values/audio_settings.h"
#include "platform/machine/machine.h"

namespace host {

// The PIT's nearest to 1 kHz: 1000.15 Hz.
inline constexpr std::uint32_t kCheckDivisor = 1193;
inline constexpr std::chrono::milliseconds kCheckToneLength{1000};
// Between tones: the one before has faded out before the next ear is taken.
inline constexpr std::chrono::milliseconds kCheckToneGap{250};

// One tone of the check, timed on the output's clock.
struct CheckTone {
  Ear ear = Ear::Both;
  std::string_view ear_name;  // "left", "right" or "both"
  machine::Nanos start = 0;
  machine::Nanos stop = 0;
  friend bool operator==(const CheckTone&, const CheckTone&) = default;
};

// The tones, the first starting at `first`: every ear in turn, or only the
// one --ear chose.
std::vector<CheckTone> CheckTones(Ear chosen, machine::Nanos first);

// The line said as a tone starts.
std::string ToneLine(const CheckTone& tone);

// What the output is, as the device told it.
struct CheckedOutput {
  std::string device;  // as the device names itself: escaped when shown
  int rate_hz = 0;
  int buffer_frames = 0;
  // None: no tone reached the device while the check looked.
  std::optional<double> latency_ms;
  friend bool operator==(const CheckedOutput&, const CheckedOutput&) = default;
};

// The lines on the output, after the tones.
std::string OutputLines(const CheckedOutput& output);

// The check's last lines: what to listen for and what to do now.
std::string WhatToDoLines(std::span<const CheckTone> tones);

}  // namespace host

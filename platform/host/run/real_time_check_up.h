// The check-up on a real-time host: its tones on the sound card between the
// runs, each run of the program through the one run sequence with its record
// marked, and the check-up's own record kept on every way out. The host
// gives only its words, its keys and how it shows a run.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/host/core/settings.h"
#include "platform/host/outputs/host_files.h"
#include "platform/host/run/real_time_run.h"

namespace host {

// The key that leaves the check-up, as a face gives it.
inline constexpr char kCheckUpEsc = 0x1b;

// What a real-time host gives the check-up.
class CheckUpFace {
 public:
  virtual ~CheckUpFace() = default;
  // Lines for the person, each ended by '\n'.
  virtual void Say(const std::string& lines) = 0;
  // A failure, in one line without its end, where the host tells failures.
  virtual void Tell(const std::string& line) = 0;
  // The next key typed before `until`, none by then: kCheckUpEsc for Esc,
  // else the key's character. A signal that asks the check-up to end, or
  // the host's own way to end it (Ctrl-C), throws EndedBySignal.
  virtual std::optional<char> NextKey(std::chrono::steady_clock::time_point until) = 0;
  // Runs the program once with the options through RunRealTime, passing the
  // mark on; the run's exit code.
  virtual int Run(const Options& options, CheckUpMark& mark) = 0;
};

// How the check-up ended: its exit code, or the signal the process is to end
// by once the host has given back what it took.
struct CheckUpEnd {
  int exit_code = 0;
  int signo = 0;
};

// Runs the whole check-up with the seed on the host that owns `files`: 0 when
// it was done or left, else a run's or an output's failure's code. The record
// file and the sound card are checked before the first step; the check-up's
// line goes beside its runs'.
CheckUpEnd RunRealTimeCheckUp(const Options& options, const HostFiles& files, CheckUpFace& face,
                              std::uint64_t seed);

// The seed --check-up-seed gives, else one from the system's random source.
std::uint64_t CheckUpSeed(const Options& options);

}  // namespace host

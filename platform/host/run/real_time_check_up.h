// The check-up on a real-time host: its tones on the sound card between the
// runs, each run of the program through the one run sequence with its record
// marked, and the check-up's own record kept on every way out. The host
// gives only its words, its keys and how it shows a run.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/audio/speaker_sink.h"
#include "platform/host/audio/tone_synth.h"
#include "platform/host/core/settings.h"
#include "platform/host/outputs/host_files.h"
#include "platform/host/run/real_time_run.h"

namespace host {

// The key that leaves the check-up, as a face gives it.
inline constexpr char kCheckUpEsc = 0x1b;

// Where the tones between runs and every run's speaker play, open from the
// first step to the end, and the clock they and the keys are timed on: the sound card and the
// steady clock, or a test's own, whose time moves only as the check-up waits.
class CheckUpCard {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~CheckUpCard() = default;
  virtual Clock::time_point Now() const = 0;
  // How long a face may sleep awaiting its own events before `until`; a
  // test's clock moves to `until` at once and says none, unless that is
  // never.
  virtual std::chrono::nanoseconds IdleUntil(Clock::time_point until) = 0;
  // Opens the output with events timed on `clock`; why not.
  virtual std::optional<std::string> Open(const AudioSettings& settings, HostClock clock,
                                          std::chrono::milliseconds buffer) = 0;
  // Whether the open output takes sound at its own pace yet.
  virtual bool AtItsPace() const = 0;
  // Silences the output at `end` and closes it, if open.
  virtual void Finish(machine::Nanos end) = 0;
  // A change at the event's time; a tone's voice from its start.
  virtual void Play(const machine::SpeakerEvent& event, const ToneVoice& voice) = 0;
  virtual void Play(const machine::SpeakerEvent& event) = 0;
  // The open output's rate; 0 when none is open.
  virtual int Rate() const = 0;
  // From an event to its sound leaving the output, as measured or else as
  // configured.
  virtual std::chrono::nanoseconds Latency() const = 0;
  // What the open output has counted and measured so far, for a run's own
  // share of it (SpeakerSink's).
  virtual std::optional<std::chrono::nanoseconds> MeasuredLatency() const { return std::nullopt; }
  virtual std::uint64_t Dropouts() const { return 0; }
  virtual std::vector<machine::Nanos> DropoutTimes() const { return {}; }
  virtual std::uint64_t MergedEvents() const { return 0; }
  virtual OutputSetup Setup() const { return {}; }
};

// The sound card on the steady clock.
std::unique_ptr<CheckUpCard> SoundCardForCheckUp();

// What a real-time host gives the check-up.
class CheckUpFace {
 public:
  virtual ~CheckUpFace() = default;
  // Lines for the person, each ended by '\n'.
  virtual void Say(const std::string& lines) = 0;
  // A failure, in one line without its end, where the host tells failures.
  virtual void Tell(const std::string& line) = 0;
  // The next key typed before `until` on the card's clock, none by then: kCheckUpEsc for Esc,
  // else the key's character. A signal that asks the check-up to end, or
  // the host's own way to end it (Ctrl-C), throws EndedBySignal.
  virtual std::optional<char> NextKey(std::chrono::steady_clock::time_point until) = 0;
  // Runs the program once with the options through RunRealTime, passing the
  // mark on; the run's exit code.
  virtual int Run(const Options& options, CheckUpMark& mark) = 0;
  // How to keep the check-up's record as far as it went, given before the
  // first step, for a face that can lose its place within a call it cannot
  // leave (a display gone), where the process then ends.
  virtual void Keeping(std::function<void()> /*keep*/) {}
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
// line goes beside its runs'. The host's own end of it (EndedByHost, the
// window closed) is its exit code, unless an output failed. The tones play
// on `card`, the sound card when none is given.
CheckUpEnd RunRealTimeCheckUp(const Options& options, const HostFiles& files, CheckUpFace& face,
                              std::uint64_t seed, CheckUpCard* card = nullptr);

// The seed --check-up-seed gives, else one from the system's random source.
std::uint64_t CheckUpSeed(const Options& options);

}  // namespace host

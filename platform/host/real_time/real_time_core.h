// The half of a real-time host that is not its screen or its keys: the
// program's clock, the waits that absorb the host's own lateness, presenting
// the screen when the program waits, the speaker's changes fanned out to the
// sinks, pausing, and when each key arrived. A host is a frontend on it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/host/audio/lateness.h"
#include "platform/host/audio/speaker_sink.h"
#include "platform/host/core/run_record.h"
#include "platform/host/core/screen_capture.h"
#include "platform/host/core/shown_result.h"
#include "platform/host/real_time/run_clock.h"
#include "platform/machine/machine.h"

namespace host {

// A deadline that never comes: the frontend waits for input alone.
inline constexpr machine::Nanos kNoDeadline = INT64_MAX / 2;
// A host's own jitter in waking (on time, by the one rule of lateness): what
// the program does between its waits is to take less than this.
inline constexpr machine::Nanos kCatchUpWindow = kOnTimeWithin.count();

class RealTimeCore;

// What a frontend throws to end the run: a signal asked it to end, and the
// process then ends by that signal; or the host ended it (the window was
// closed), and the process ends with the exit code.
struct EndedBySignal {
  int signo;
};
struct EndedByHost {
  int exit_code;
};

// The screen and the keys of a real-time host.
class RealTimeFrontend {
 public:
  virtual ~RealTimeFrontend() = default;
  // The display changed: show it. At most once a machine::kFramePeriod.
  virtual void Present(const Screen& screen) = 0;
  // Returns by `deadline` on the core's clock (kNoDeadline: none), sooner
  // when input may have arrived or the frontend has something due.
  virtual void Await(machine::Nanos deadline) = 0;
  // Hands the input that arrived to the core: Type, Break, Pause, Redraw.
  virtual void Poll(RealTimeCore& core) = 0;
  // At every port access, so it must be cheap: for what cannot wait for the
  // program's next wait, such as a signal that ends the run.
  virtual void BusCycle(RealTimeCore& /*core*/) {}
};

class RealTimeCore final : public machine::Host {
 public:
  // What the output plays into is asked here, at the run's start.
  RealTimeCore(RunClock& clock, RealTimeFrontend& frontend, SinkFanOut& sinks)
      : clock_(clock), frontend_(frontend), sinks_(sinks), setup_at_start_(sinks.Setup()) {}

  // machine::Host. The program's time: the clock, less the lateness of its
  // last wake short of a stall (a stall holds the clock), so that what it
  // does after a wait is stamped where the wait was due to end, as on the
  // PC, and each step of a sweep lasts exactly its wait on the sound card
  // too. Port reads follow
  // each other a bus cycle apart at least, whatever the clock's resolution
  // (a browser's moves in steps of 100 us or more, and a line's blanking
  // lasts 6.4 us): a copy that polls the retrace takes the PC's time, not the
  // host's, and the wait after it sleeps what the program ran ahead.
  machine::Nanos Now() override { return std::max(clock_.ReadNs() - lateness_, last_read_); }
  machine::Nanos BusCycle() override;
  void Wait(machine::Nanos duration) override;
  void WaitForKey() override;
  void PollKeys() override {
    reads_unclocked_ = 0;
    frontend_.Poll(*this);
  }
  void SpeakerChanged(const machine::SpeakerEvent& event) override;

  // From a frontend's Poll; `at`, when the frontend knows it, is when the
  // key's event happened on the core's clock, before it was handed on.
  void Type(machine::PcKey key, std::optional<machine::Nanos> at = std::nullopt);
  void Break();
  // Holds the clock and silences the speaker until Resume, which plays on
  // what was playing.
  void Pause();
  void Resume();
  // The process was stopped where it could not hold the clock (SIGSTOP), and
  // is going on: the clock is held from the last deadline the program met
  // before the stop, as a pause would have held it, so the stop is no part
  // of a step or of the time to a key.
  void HoldFromLastDeadline();
  bool Paused() const { return clock_.Held(); }
  // The frontend lost what it showed: the whole screen at the next chance.
  void Redraw();

  // When the keys that the record may name reached the keyboard, on the
  // program's clock, in order: the last before the sweep was seen and the
  // first after it, whatever else is typed.
  std::vector<machine::Nanos> KeyTimes() const;
  // Every change of the speaker, in order.
  const std::vector<machine::SpeakerEvent>& Tones() const { return tones_; }
  // What the run leaves for its record, ended at the wall clock's `ended`
  // (none: the host ended the run), read before the sinks finish: what the
  // output plays into is asked again.
  RunRecord Record(std::chrono::system_clock::time_point ended, std::optional<int> exit_code) const;

 private:
  void WaitUntil(machine::Nanos deadline);
  void PresentIfDue(machine::Nanos now);
  // When the held-back screen may be shown; kNoDeadline when nothing waits.
  machine::Nanos NextPresent() const;
  void Await(machine::Nanos deadline);
  // The program's time at which a key typed now reaches it.
  machine::Nanos KeyTime();

  RunClock& clock_;
  RealTimeFrontend& frontend_;
  SinkFanOut& sinks_;
  OutputSetup setup_at_start_;
  Screen last_frame_;
  bool drawn_once_ = false;
  bool frame_dirty_ = true;
  machine::Nanos last_present_ = -machine::kFramePeriod;
  std::optional<machine::Nanos> last_deadline_;
  machine::Nanos lateness_ = 0;
  // The program's time at its last port read (none yet: the far past), and
  // how many reads went at the bus's pace since the clock was last looked at.
  machine::Nanos last_read_ = INT64_MIN / 2;
  int reads_unclocked_ = 0;
  std::uint32_t playing_at_pause_ = 0;
  // While a wait lasts: when it is due.
  std::optional<machine::Nanos> waiting_until_;
  std::optional<machine::Nanos> key_before_sweep_;
  std::optional<machine::Nanos> key_in_sweep_;
  std::vector<machine::SpeakerEvent> tones_;
  ResultWatch watch_;
};

}  // namespace host

// The page's speaker: changes placed on the sound's clock behind a small fixed
// delay and posted to the AudioWorklet, which renders them with the same
// synthesis as the sound card, so a late main thread never stretches a step.
#pragma once

#include <chrono>
#include <optional>

#include "platform/host/audio/speaker_sink.h"
#include "platform/host/real_time/run_clock.h"

namespace host {

// How far behind the program the worklet plays: room for the main thread's
// lateness in waking and for the worklet's message queue.
inline constexpr std::chrono::milliseconds kWorkletDelay{12};

class WorkletSink final : public SpeakerSink {
 public:
  WorkletSink(const RunClock& clock, int rate) : clock_(clock), rate_(rate) {}

  void Play(const machine::SpeakerEvent& event) override;
  int Rate() const override { return rate_; }
  // From the program to the output: the delay to the worklet, then the
  // context's own latency as the browser reports it now.
  std::optional<std::chrono::nanoseconds> Latency() const override;
  // The context's latency, as the browser reports it.
  OutputSetup Setup() const override;

 private:
  // The run's clock against the sound's: a run time and the sound's time it
  // plays at, in seconds.
  struct Anchor {
    machine::Nanos at;
    double sound_s;
  };

  const RunClock& clock_;
  int rate_;
  std::optional<Anchor> anchor_;
};

}  // namespace host

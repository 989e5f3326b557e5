// Where the speaker's changes go: the sound card, a WAV file, the tone log or
// nowhere, each behind one small interface, so that a host fans its events
// out to the ones the options chose without knowing what they are.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/sound_values/output_setup.h"
#include "platform/machine/machine.h"

namespace host {

// The host's clock as the sound reads it: the run's time. The sound card's
// callback reads it once a buffer, so it must neither block nor allocate.
using HostClock = std::function<std::chrono::nanoseconds()>;

class SpeakerSink {
 public:
  virtual ~SpeakerSink() = default;
  // A change of what the speaker plays, timed on the host's clock.
  virtual void Play(const machine::SpeakerEvent& event) = 0;
  // The run has reached `now` with no change since the last event: a sink
  // that renders may catch up while the program waits, rather than all at
  // once at the next change.
  virtual void Reach(machine::Nanos /*now*/) {}
  // The run ended at `end`: flush, fix headers, put files in place. A message
  // when that failed (the run then exits 5).
  virtual std::optional<std::string> Finish(machine::Nanos /*end*/) { return std::nullopt; }
  // Samples a second, 0 for a sink that renders none.
  virtual int Rate() const { return 0; }
  // From an event to its sound leaving for the listener, as measured; none
  // where it could not be (a file's sound leaves at once).
  virtual std::optional<std::chrono::nanoseconds> Latency() const {
    return std::chrono::nanoseconds{};
  }
  // Changes merged into a later one because the output took none for a
  // while: the listener heard the state they led to, not each of them.
  virtual std::uint64_t MergedEvents() const { return 0; }
  // Times the output ran dry: the listener heard a gap.
  virtual std::uint64_t Dropouts() const { return 0; }
  // Where on the host's clock the first of those gaps were heard.
  virtual std::vector<machine::Nanos> DropoutTimes() const { return {}; }
  // What the output plays into, as its sound server says now: asked of the
  // server, so from the program's thread only, and never in a hurry.
  virtual OutputSetup Setup() const { return {}; }
};

// The sinks a run's options chose; the host plays every change to all of them.
class SinkFanOut {
 public:
  void Add(std::unique_ptr<SpeakerSink> sink);

  void Play(const machine::SpeakerEvent& event);
  void Reach(machine::Nanos now);
  // Silence from `at` on, unless the speaker is silent already.
  void SilenceNow(machine::Nanos at);
  // What the speaker plays now: the divisor of the last event, 0 for silence.
  std::uint32_t Playing() const { return playing_; }

  // Finishes every sink, each once; what failed, a line each.
  std::vector<std::string> Finish(machine::Nanos end);

  // The first sink that renders samples (the sound card before a file, as
  // added): its rate and latency, 0 and none without one.
  int Rate() const;
  std::optional<std::chrono::nanoseconds> Latency() const;
  std::uint64_t MergedEvents() const;
  std::uint64_t Dropouts() const;
  std::vector<machine::Nanos> DropoutTimes() const;
  OutputSetup Setup() const;

 private:
  const SpeakerSink* Rendering() const;

  std::vector<std::unique_ptr<SpeakerSink>> sinks_;
  std::uint32_t playing_ = 0;
  bool finished_ = false;
};

}  // namespace host

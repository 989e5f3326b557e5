// The speaker on the sound card, through SDL's callback API. Events are placed
// by a sample counter inside the callback, behind a small fixed delay, so the
// latency is constant and no step is stretched or shortened.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <variant>

#include "platform/host/audio/tone_synth.h"
#include "platform/machine/machine.h"

namespace host {

class SdlSpeaker {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens the default device at its own rate; an error says why not.
  static std::variant<std::unique_ptr<SdlSpeaker>, std::string> Open(const AudioSettings& settings,
                                                                     Clock::time_point origin);
  ~SdlSpeaker();
  SdlSpeaker(const SdlSpeaker&) = delete;
  SdlSpeaker& operator=(const SdlSpeaker&) = delete;

  // An event timed on the host's clock, nanoseconds since origin.
  void Play(const machine::SpeakerEvent& event);

  int Rate() const;
  int BufferFrames() const;
  // From an event to its first sample leaving for the device: the fixed delay
  // plus the buffer the device holds.
  double ConfiguredLatencyMs() const;
  // As measured: from the last event's timestamp to the moment its first
  // sample left for the device, the end of the device's buffer ahead of it.
  double MeasuredLatencyMs() const;

  struct State;
  explicit SdlSpeaker(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

}  // namespace host

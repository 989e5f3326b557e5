// The speaker on the sound card, through SDL's callback API. Events are placed
// by a sample counter inside the callback, behind a small fixed delay, so the
// latency is constant and no step is stretched or shortened.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/host/audio/speaker_sink.h"
#include "platform/host/audio/tone_synth.h"
#include "platform/host/sound_values/device_buffer.h"
#include "platform/machine/machine.h"

namespace host {

class SdlSpeaker final : public SpeakerSink {
 public:
  using Opened = std::variant<std::unique_ptr<SdlSpeaker>, std::string>;
  // Paused leaves the device silent until Resume, so that events can be
  // placed before its first buffer.
  enum class Start { Playing, Paused };

  // Opens the default device at its own rate, with events timed on the
  // given clock and a buffer of about the given length; an error says why not.
  static Opened Open(const AudioSettings& settings, HostClock clock, Start start = Start::Playing,
                     std::chrono::milliseconds buffer = kDefaultAudioBuffer);
  ~SdlSpeaker() override;
  SdlSpeaker(const SdlSpeaker&) = delete;
  SdlSpeaker& operator=(const SdlSpeaker&) = delete;

  // An event timed on the host's clock, nanoseconds since origin.
  void Play(const machine::SpeakerEvent& event) override;
  // The same, the tone in that ear from the event on.
  void Play(const machine::SpeakerEvent& event, Ear ear);
  // The same, the tone in that voice (ear, gain, phase) from the event on.
  void Play(const machine::SpeakerEvent& event, const ToneVoice& voice);
  // Silences the speaker at `end`, plays the ramp down out and closes the
  // device; later events are not heard. The rate and latency stay readable.
  std::optional<std::string> Finish(machine::Nanos end) override;
  int Rate() const override;
  // MeasuredLatencyMs.
  std::optional<std::chrono::nanoseconds> Latency() const override;

  void Resume();

  int BufferFrames() const;
  // SDL's driver, and the default device's name where SDL gives one.
  const std::string& DeviceName() const;
  // The frames the device has taken so far, silence included.
  std::int64_t FramesRendered() const;
  // From an event to its first sample leaving for the device: the fixed delay
  // plus the buffer the device holds.
  double ConfiguredLatencyMs() const;
  // As measured: from the last event's timestamp to the moment its first
  // sample left for the device, what lies ahead of its buffer played (the
  // device's buffer, or PipeWire's quantum: AheadOfTheBuffer); none until an
  // event has fallen due in a buffer, or where what lies ahead is not known.
  // With SDL's PipeWire driver, asks the graph while the device is open: the
  // program's thread only.
  std::optional<double> MeasuredLatencyMs() const;
  // What plays before the buffer being filled: the device's buffer, or with
  // SDL's PipeWire driver, which fills a buffer that the graph plays at its
  // next cycle, the graph's quantum where it is shorter, as PipeWire says
  // (the last it said once the device is closed); none where it cannot.
  std::optional<std::chrono::nanoseconds> AheadOfTheBuffer() const;
  // Whether the device takes frames at its own pace (DeviceFeed::AtItsPace).
  bool AtItsPace() const;
  // Events that were merged into a later one because the device took none
  // for a while: the speaker played the state they led to, not each of them.
  std::uint64_t MergedEvents() const override;
  // Buffers the device asked for and did not get in time.
  std::uint64_t Dropouts() const override;
  std::vector<machine::Nanos> DropoutTimes() const override;
  // SDL's driver, and what the sound server says its stream plays into.
  OutputSetup Setup() const override;

  struct State;
  explicit SdlSpeaker(std::unique_ptr<State> state);

 private:
  // Async-signal-safe, the speaker's step of the give-back stack: every
  // speaker plays silence from its next buffer on, for the rest of the process.
  static void SilenceAllFromSignal() noexcept;

  std::unique_ptr<State> state_;
};

}  // namespace host

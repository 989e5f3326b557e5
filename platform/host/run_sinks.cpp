// Choosing and opening the speaker's sinks.
#include "platform/host/run_sinks.h"

#include "platform/host/sound_card/sdl_speaker.h"

namespace host {

namespace {

class SoundCardSink final : public SpeakerSink {
 public:
  explicit SoundCardSink(std::unique_ptr<SdlSpeaker> speaker) : speaker_(std::move(speaker)) {}
  void Play(const machine::SpeakerEvent& event) override {
    if (speaker_) speaker_->Play(event);
  }
  // Silenced, its ramp played out, the device closed.
  std::optional<std::string> Finish(machine::Nanos /*end*/) override {
    if (speaker_) {
      rate_ = speaker_->Rate();
      latency_ms_ = speaker_->MeasuredLatencyMs();
    }
    speaker_.reset();
    return std::nullopt;
  }
  int Rate() const override { return speaker_ ? speaker_->Rate() : rate_; }
  std::chrono::nanoseconds Latency() const override {
    const double ms = speaker_ ? speaker_->MeasuredLatencyMs() : latency_ms_;
    return std::chrono::nanoseconds(std::int64_t(ms * 1e6));
  }

 private:
  std::unique_ptr<SdlSpeaker> speaker_;
  int rate_ = 0;
  double latency_ms_ = 0;
};

}  // namespace

std::variant<SpeakerSinks, Refusal> OpenSoundSinks(const Options& options, SinkClock clock) {
  SpeakerSinks sinks;
  if (options.audio == AudioOutput::Sdl) {
    auto device = SdlSpeaker::Open(options.sound, std::move(clock));
    if (std::holds_alternative<std::string>(device)) {
      return Refusal{"no usable audio device; --audio none runs silently", kExitNoAudio};
    }
    sinks.Add(
        std::make_unique<SoundCardSink>(std::get<std::unique_ptr<SdlSpeaker>>(std::move(device))));
  }
  return sinks;
}

}  // namespace host

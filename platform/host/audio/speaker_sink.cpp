// Fanning the speaker's changes out to the sinks.
#include "platform/host/audio/speaker_sink.h"

namespace host {

void SinkFanOut::Add(std::unique_ptr<SpeakerSink> sink) { sinks_.push_back(std::move(sink)); }

void SinkFanOut::Play(const machine::SpeakerEvent& event) {
  playing_ = event.divisor;
  for (const auto& sink : sinks_) sink->Play(event);
}

void SinkFanOut::Reach(machine::Nanos now) {
  for (const auto& sink : sinks_) sink->Reach(now);
}

void SinkFanOut::SilenceNow(machine::Nanos at) {
  if (playing_ != 0) Play({at, 0});
}

std::vector<std::string> SinkFanOut::Finish(machine::Nanos end) {
  std::vector<std::string> failures;
  if (finished_) return failures;
  finished_ = true;
  for (const auto& sink : sinks_) {
    if (auto failure = sink->Finish(end)) failures.push_back(std::move(*failure));
  }
  return failures;
}

const SpeakerSink* SinkFanOut::Rendering() const {
  for (const auto& sink : sinks_) {
    if (sink->Rate() > 0) return sink.get();
  }
  return nullptr;
}

int SinkFanOut::Rate() const {
  const SpeakerSink* sink = Rendering();
  return sink != nullptr ? sink->Rate() : 0;
}

std::uint64_t SinkFanOut::MergedEvents() const {
  const SpeakerSink* sink = Rendering();
  return sink != nullptr ? sink->MergedEvents() : 0;
}

std::uint64_t SinkFanOut::Dropouts() const {
  const SpeakerSink* sink = Rendering();
  return sink != nullptr ? sink->Dropouts() : 0;
}

std::vector<machine::Nanos> SinkFanOut::DropoutTimes() const {
  const SpeakerSink* sink = Rendering();
  return sink != nullptr ? sink->DropoutTimes() : std::vector<machine::Nanos>{};
}

std::optional<std::chrono::nanoseconds> SinkFanOut::Latency() const {
  const SpeakerSink* sink = Rendering();
  return sink != nullptr ? sink->Latency() : std::chrono::nanoseconds{};
}

OutputSetup SinkFanOut::Setup() const {
  const SpeakerSink* sink = Rendering();
  return sink != nullptr ? sink->Setup() : OutputSetup{};
}

}  // namespace host

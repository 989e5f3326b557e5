// Fanning the speaker's changes out to the sinks.
#include "platform/host/audio/speaker_sink.h"

namespace host {

void SpeakerSinks::Add(std::unique_ptr<SpeakerSink> sink) { sinks_.push_back(std::move(sink)); }

void SpeakerSinks::Play(const machine::SpeakerEvent& event) {
  playing_ = event.divisor;
  for (const auto& sink : sinks_) sink->Play(event);
}

void SpeakerSinks::Reach(machine::Nanos now) {
  for (const auto& sink : sinks_) sink->Reach(now);
}

void SpeakerSinks::SilenceNow(machine::Nanos at) {
  if (playing_ != 0) Play({at, 0});
}

std::vector<std::string> SpeakerSinks::Finish(machine::Nanos end) {
  std::vector<std::string> failures;
  if (finished_) return failures;
  finished_ = true;
  for (const auto& sink : sinks_) {
    if (auto failure = sink->Finish(end)) failures.push_back(std::move(*failure));
  }
  return failures;
}

const SpeakerSink* SpeakerSinks::Rendering() const {
  for (const auto& sink : sinks_) {
    if (sink->Rate() > 0) return sink.get();
  }
  return nullptr;
}

int SpeakerSinks::Rate() const {
  const SpeakerSink* sink = Rendering();
  return sink != nullptr ? sink->Rate() : 0;
}

std::uint64_t SpeakerSinks::MergedEvents() const {
  const SpeakerSink* sink = Rendering();
  return sink != nullptr ? sink->MergedEvents() : 0;
}

std::uint64_t SpeakerSinks::Dropouts() const {
  const SpeakerSink* sink = Rendering();
  return sink != nullptr ? sink->Dropouts() : 0;
}

std::chrono::nanoseconds SpeakerSinks::Latency() const {
  const SpeakerSink* sink = Rendering();
  return sink != nullptr ? sink->Latency() : std::chrono::nanoseconds{};
}

}  // namespace host

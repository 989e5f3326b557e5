// The --wav file as a sink of the speaker: rendered and written as the run
// goes, into a temporary file put in place at the end (so a run killed
// mid-way leaves no file), its header's sizes kept true as it grows.
#pragma once

#include <optional>
#include <string>

#include "platform/host/audio/speaker_sink.h"
#include "platform/host/audio/wav_file.h"
#include "platform/host/outputs/output_file.h"

namespace host {

// Whether a WAV file holds the sound of a run that long, the ramp after its
// end included; and about how long a run it holds, in words: "6 h 12 min".
bool WavHolds(std::chrono::milliseconds run, WavSamples samples = WavSamples::S16);
std::string LongestWavText(WavSamples samples = WavSamples::S16);

class WavSink final : public SpeakerSink {
 public:
  WavSink(OutputFile file, const AudioSettings& settings, WavLayout layout,
          WavSamples samples = WavSamples::S16)
      : file_(std::move(file)),
        output_(file_),
        samples_(samples),
        stream_(settings, output_, layout, kWavMaxFrames, samples) {}
  WavSink(const WavSink&) = delete;
  WavSink& operator=(const WavSink&) = delete;

  // Writes the header: once nothing else can refuse the run.
  bool Begin() { return stream_.Begin(); }
  OutputFile& File() { return file_; }

  void Play(const machine::SpeakerEvent& event) override { stream_.Play(event); }
  void Reach(machine::Nanos now) override { stream_.Reach(now); }
  std::optional<std::string> Finish(machine::Nanos end) override;
  int Rate() const override { return kWavRate; }

 private:
  class Output final : public WavOutput {
   public:
    explicit Output(OutputFile& file) : file_(file) {}
    bool Append(std::string_view bytes) override { return file_.Write(bytes); }
    bool CanRewrite() override { return file_.CanRewrite(); }
    bool Rewrite(std::int64_t offset, std::string_view bytes) override {
      return file_.Rewrite(off_t(offset), bytes);
    }

   private:
    OutputFile& file_;
  };

  OutputFile file_;
  Output output_;
  WavSamples samples_;
  WavStream stream_;
};

}  // namespace host

// The speaker's events rendered to a 48 kHz stereo WAV file, of 16-bit or
// 32-bit float samples, as the run goes: constant memory however long the run, and a header that
// tells the truth about what the file holds whenever the output can seek back to it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/audio/tone_synth.h"
#include "platform/host/sound_values/wav_samples.h"
#include "platform/machine/machine.h"

namespace host {

inline constexpr int kWavRate = 48000;
inline constexpr int kWavBytesPerFrame = 4;  // two 16-bit channels
inline constexpr std::size_t kWavHeaderBytes = 44;
constexpr int BytesPerFrame(WavSamples samples) {
  return samples == WavSamples::F32 ? 8 : kWavBytesPerFrame;
}
// The RIFF sizes are 32-bit: this many frames, about 6 hours at 48 kHz, fill a file.
inline constexpr std::int64_t kWavMaxFrames =
    (std::int64_t{UINT32_MAX} - std::int64_t{kWavHeaderBytes}) / kWavBytesPerFrame;

// The samples of the events from time 0 to the end, and the ramp after it.
std::vector<float> RenderEvents(std::span<const machine::SpeakerEvent> events, machine::Nanos end,
                                const AudioSettings& settings, double rate = kWavRate);

// How many frames a run that ended at end gives: to its end, and the ramp after it.
std::int64_t RenderedFrames(machine::Nanos end, double rate = kWavRate);

// How a file's header is laid out: the plain 44 bytes, for a run known to
// fit a WAV file's 32-bit sizes; or with room kept (a JUNK chunk) for RF64's
// 64-bit sizes, which it turns to past 4 GiB, for a run with no bound.
enum class WavLayout { Plain, Rf64Ready };
inline constexpr std::size_t kRf64ReadyHeaderBytes = 80;

// The header of a file of that many frames. One that cannot seek back says
// "to the end of the stream" in both sizes, as streaming readers take it.
enum class WavLength { Known, Streamed };
std::string WavHeader(std::int64_t frames, WavLength length = WavLength::Known,
                      WavLayout layout = WavLayout::Plain, WavSamples samples = WavSamples::S16);

// Where a WAV stream's bytes go.
class WavOutput {
 public:
  virtual ~WavOutput() = default;
  // Appends; false once a write failed.
  virtual bool Append(std::string_view bytes) = 0;
  // Whether bytes already written can be written again (a file, not a pipe).
  virtual bool CanRewrite() = 0;
  // Writes over bytes at an offset from the first byte appended.
  virtual bool Rewrite(std::int64_t offset, std::string_view bytes) = 0;
};

class WavStream {
 public:
  // Plain: sound past the 32-bit sizes' frames is not written, and fails the
  // stream at its end. Rf64Ready: past them the file becomes RF64 and goes on.
  WavStream(const AudioSettings& settings, WavOutput& output, WavLayout layout = WavLayout::Plain,
            std::int64_t frames_32_bit = kWavMaxFrames, WavSamples samples = WavSamples::S16);

  // The header, before any event.
  bool Begin();
  // Plays on with the event from its time: rendered at the next Reach, or
  // once a few hundred changes wait.
  void Play(const machine::SpeakerEvent& event);
  // Renders up to now, with no change since the last event: what the
  // program's waits are for.
  void Reach(machine::Nanos now);
  // Renders to the end and the ramp after it, and puts the final sizes in
  // the header. False when a write failed or the sound outgrew a WAV file.
  bool Finish(machine::Nanos end);

  bool TooLong() const { return too_long_; }
  std::int64_t Frames() const { return rendered_; }
  // What the stream holds in memory beyond its fixed parts: the events that
  // wait for their sample, as a check that nothing grows with the run.
  std::size_t EventsHeld() const { return pending_.size(); }

 private:
  void RenderTo(std::int64_t frame);
  bool Flush();
  bool RewriteSizes();

  WavOutput& output_;
  ToneSynth synth_;
  WavLayout layout_;
  WavSamples samples_;
  std::int64_t frames_32_bit_;  // what the 32-bit sizes can count
  bool rf64_ = false;           // the header has become RF64
  bool rewritable_ = false;
  bool failed_ = false;
  bool too_long_ = false;
  std::int64_t rendered_ = 0;          // frames rendered
  std::int64_t frames_in_header_ = 0;  // what the file's header says it holds
  std::vector<SampleEvent> pending_;   // at or after rendered_
  std::vector<float> stereo_;          // one piece, rendered
  std::string pcm_;                    // pieces converted, not yet written
};

}  // namespace host

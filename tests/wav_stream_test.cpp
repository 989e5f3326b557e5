// The WAV file written as the run goes: the same samples as one render of the
// whole run, and a header that counts what the file holds at every moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/audio/wav_file.h"
#include "platform/host/outputs/wav_sink.h"
#include "tests/wav_fields.h"

namespace host {
namespace {

using testing_wav::Le32At;
using testing_wav::Le64At;

using machine::kNanosPerMs;
using machine::Nanos;
using machine::SpeakerEvent;

// A file in memory; a pipe when it cannot rewrite, a full disk past room.
class MemoryOutput final : public WavOutput {
 public:
  enum class Kind { File, Pipe };
  explicit MemoryOutput(Kind kind, std::optional<std::size_t> room = std::nullopt)
      : kind_(kind), room_(room) {}
  bool Append(std::string_view bytes) override {
    if (room_ && bytes.size() > *room_ - bytes_.size()) {
      bytes_.append(bytes.substr(0, *room_ - bytes_.size()));
      return false;
    }
    bytes_.append(bytes);
    return true;
  }
  bool CanRewrite() override { return kind_ == Kind::File; }
  bool Rewrite(std::int64_t offset, std::string_view bytes) override {
    if (kind_ != Kind::File || std::size_t(offset) + bytes.size() > bytes_.size()) return false;
    bytes_.replace(std::size_t(offset), bytes.size(), bytes);
    return true;
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  Kind kind_;
  std::optional<std::size_t> room_;
  std::string bytes_;
};

// The header's two sizes against what the file holds.
void ExpectTruthfulHeader(const std::string& bytes, const std::string& when) {
  ASSERT_GE(bytes.size(), kWavHeaderBytes) << when;
  EXPECT_EQ(bytes.substr(0, 4), "RIFF") << when;
  const std::uint32_t data = Le32At(bytes, 40);
  EXPECT_EQ(data, bytes.size() - kWavHeaderBytes) << when;
  EXPECT_EQ(Le32At(bytes, 4), bytes.size() - 8) << when;
}

// Tones that come and go and sweep, as a run plays them.
std::vector<SpeakerEvent> ARun() {
  std::vector<SpeakerEvent> events;
  Nanos at = 3 * kNanosPerMs + 123;
  for (std::uint32_t hz = 30; hz < 20000; hz = hz * 9 / 8) {
    events.push_back({at, machine::kTimerHz / hz});
    at += 97 * kNanosPerMs + 4567;
    if (hz % 3 == 0) {
      events.push_back({at, 0});
      at += 41 * kNanosPerMs;
    }
  }
  events.push_back({at, 0});
  return events;
}

std::string Pcm16(const std::vector<float>& stereo) {
  std::string out;
  for (const float v : stereo) {
    const auto s =
        std::uint16_t(std::int16_t(std::lround(std::clamp(double(v), -1.0, 1.0) * 32767)));
    out += char(s & 0xFF);
    out += char(s >> 8);
  }
  return out;
}

TEST(WavStream, TheSamplesAreThoseOfOneRenderOfTheWholeRun) {
  const std::vector<SpeakerEvent> events = ARun();
  const Nanos end = events.back().at + 250 * kNanosPerMs;
  // Caught up at odd moments between the events, as a real-time host does.
  for (const Nanos reach_every : {Nanos{0}, 7 * kNanosPerMs + 311, 1000 * kNanosPerMs}) {
    SCOPED_TRACE(reach_every);
    MemoryOutput file(MemoryOutput::Kind::File);
    WavStream stream({}, file);
    ASSERT_TRUE(stream.Begin());
    Nanos reached = 0;
    for (const SpeakerEvent& event : events) {
      while (reach_every > 0 && reached + reach_every < event.at) {
        reached += reach_every;
        stream.Reach(reached);
      }
      stream.Play(event);
    }
    ASSERT_TRUE(stream.Finish(end));
    const std::string expected =
        WavHeader(RenderedFrames(end)) + Pcm16(RenderEvents(events, end, {}));
    ASSERT_EQ(file.Bytes().size(), expected.size());
    EXPECT_TRUE(file.Bytes() == expected);
  }
}

// --wav-format f32: the same sound as 32-bit IEEE floats, each sample the
// rendering's own, below what 16 bits can hold; the header says so, and counts
// eight bytes a frame, as a file and as a stream.
TEST(WavStream, FloatSamplesAreTheRenderingsOwn) {
  const std::vector<SpeakerEvent> events = {{10 * kNanosPerMs, machine::kTimerHz / 1000},
                                            {400 * kNanosPerMs, machine::kTimerHz / 19},
                                            {900 * kNanosPerMs, 0}};
  const Nanos end = 1000 * kNanosPerMs;
  const std::vector<float> rendered = RenderEvents(events, end, {});
  for (const auto kind : {MemoryOutput::Kind::File, MemoryOutput::Kind::Pipe}) {
    MemoryOutput file(kind);
    WavStream stream({}, file, WavLayout::Plain, kWavMaxFrames, WavSamples::F32);
    ASSERT_TRUE(stream.Begin());
    for (const SpeakerEvent& event : events) stream.Play(event);
    ASSERT_TRUE(stream.Finish(end));
    const std::string& bytes = file.Bytes();
    ASSERT_EQ(bytes.size(), kWavHeaderBytes + rendered.size() * 4);
    EXPECT_EQ(Le32At(bytes, 20) & 0xFFFF, 3u);       // IEEE float
    EXPECT_EQ(Le32At(bytes, 28), 48000u * 8);        // bytes a second
    EXPECT_EQ(Le32At(bytes, 32), 8u | (32u << 16));  // a frame's bytes, a sample's bits
    if (kind == MemoryOutput::Kind::File) {
      EXPECT_EQ(Le32At(bytes, 40), rendered.size() * 4);  // the data's bytes
    }
    std::size_t below_16_bits = 0;
    for (std::size_t i = 0; i < rendered.size(); ++i) {
      const float sample = std::bit_cast<float>(Le32At(bytes, kWavHeaderBytes + 4 * i));
      ASSERT_EQ(sample, rendered[i]) << i;
      if (rendered[i] != 0 && std::abs(rendered[i]) < 0.5f / 32767) ++below_16_bits;
    }
    EXPECT_GT(below_16_bits, 0u) << "the ramps' first samples";
  }
  EXPECT_EQ(LongestWavText(WavSamples::F32), "3 h 6 min");
}

TEST(WavStream, TheHeaderCountsWhatTheFileHoldsAtEveryMoment) {
  MemoryOutput file(MemoryOutput::Kind::File);
  WavStream stream({}, file);
  ASSERT_TRUE(stream.Begin());
  ExpectTruthfulHeader(file.Bytes(), "begun");
  stream.Play({kNanosPerMs, machine::kTimerHz / 1000});
  // Any moment the run could be killed at: whatever the file holds then.
  for (Nanos at = 0; at < 20'000 * kNanosPerMs; at += 333 * kNanosPerMs) {
    stream.Reach(at);
    ExpectTruthfulHeader(file.Bytes(), std::to_string(at / kNanosPerMs) + " ms");
  }
  ASSERT_TRUE(stream.Finish(20'000 * kNanosPerMs));
  ExpectTruthfulHeader(file.Bytes(), "finished");
  EXPECT_EQ(file.Bytes().size(),
            kWavHeaderBytes + std::size_t(RenderedFrames(20'000 * kNanosPerMs)) * 4);
}

TEST(WavStream, AWriteThatFailsLeavesAHeaderThatClaimsNoMoreThanIsThere) {
  const std::size_t room = kWavHeaderBytes + 3'000'000 + 2;  // a full disk, mid-frame
  MemoryOutput file(MemoryOutput::Kind::File, room);
  WavStream stream({}, file);
  ASSERT_TRUE(stream.Begin());
  stream.Play({0, machine::kTimerHz / 440});
  EXPECT_FALSE(stream.Finish(60'000 * kNanosPerMs));
  const std::uint32_t data = Le32At(file.Bytes(), 40);
  EXPECT_EQ(file.Bytes().size(), room);
  EXPECT_LE(data, file.Bytes().size() - kWavHeaderBytes);
  EXPECT_EQ(data % kWavBytesPerFrame, 0u);
  EXPECT_EQ(Le32At(file.Bytes(), 4), data + kWavHeaderBytes - 8);
}

TEST(WavStream, APipeIsToldTheStreamRunsToItsEnd) {
  MemoryOutput pipe(MemoryOutput::Kind::Pipe);
  WavStream stream({}, pipe);
  ASSERT_TRUE(stream.Begin());
  stream.Play({0, machine::kTimerHz / 440});
  ASSERT_TRUE(stream.Finish(5'000 * kNanosPerMs));
  EXPECT_EQ(Le32At(pipe.Bytes(), 4), UINT32_MAX);
  EXPECT_EQ(Le32At(pipe.Bytes(), 40), UINT32_MAX);
  EXPECT_EQ(pipe.Bytes().size(),
            kWavHeaderBytes + std::size_t(RenderedFrames(5'000 * kNanosPerMs)) * 4);
  EXPECT_EQ(pipe.Bytes().substr(kWavHeaderBytes - 8, 4), "data");
}

TEST(WavStream, SoundPastWhatTheFileHoldsFailsItAtTheEnd) {
  MemoryOutput file(MemoryOutput::Kind::File);
  WavStream stream({}, file, WavLayout::Plain, kWavRate);  // a file of one second
  ASSERT_TRUE(stream.Begin());
  stream.Play({0, machine::kTimerHz / 440});
  stream.Reach(900 * kNanosPerMs);
  EXPECT_FALSE(stream.TooLong());
  stream.Reach(1'500 * kNanosPerMs);
  EXPECT_TRUE(stream.TooLong());
  EXPECT_FALSE(stream.Finish(2'000 * kNanosPerMs));
  EXPECT_EQ(stream.Frames(), kWavRate);
  ExpectTruthfulHeader(file.Bytes(), "finished");
}

// An RF64-ready file as a reader takes it at any moment: a RIFF file with a
// JUNK chunk while its sizes fit 32 bits, RF64 with a ds64 chunk after.
void ExpectTruthfulRf64Ready(const std::string& bytes, const std::string& when) {
  ASSERT_GE(bytes.size(), kRf64ReadyHeaderBytes) << when;
  EXPECT_EQ(bytes.substr(8, 4), "WAVE") << when;
  EXPECT_EQ(bytes.substr(48, 4), "fmt ") << when;
  EXPECT_EQ(bytes.substr(72, 4), "data") << when;
  const std::size_t data = bytes.size() - kRf64ReadyHeaderBytes;
  if (bytes.substr(0, 4) == "RIFF") {
    EXPECT_EQ(bytes.substr(12, 4), "JUNK") << when;
    EXPECT_EQ(Le32At(bytes, 76), data) << when;
    EXPECT_EQ(Le32At(bytes, 4), bytes.size() - 8) << when;
  } else {
    EXPECT_EQ(bytes.substr(0, 4), "RF64") << when;
    EXPECT_EQ(bytes.substr(12, 4), "ds64") << when;
    EXPECT_EQ(Le32At(bytes, 4), UINT32_MAX) << when;
    EXPECT_EQ(Le32At(bytes, 76), UINT32_MAX) << when;
    EXPECT_EQ(Le64At(bytes, 20), bytes.size() - 8) << when;
    EXPECT_EQ(Le64At(bytes, 28), data) << when;
    EXPECT_EQ(Le64At(bytes, 36), data / 4) << when;
  }
}

// A real-time run has no bound: past what 32-bit sizes count, its file turns
// RF64 and goes on, with the same samples as a plain file.
TEST(WavStream, ARunPastThe32BitSizesGoesOnAsRf64) {
  const std::vector<SpeakerEvent> events = ARun();
  const Nanos end = events.back().at + 250 * kNanosPerMs;
  MemoryOutput plain(MemoryOutput::Kind::File);
  MemoryOutput grows(MemoryOutput::Kind::File);
  WavStream plain_stream({}, plain);
  WavStream grows_stream({}, grows, WavLayout::Rf64Ready, kWavRate);  // 32-bit sizes: 1 s
  ASSERT_TRUE(plain_stream.Begin());
  ASSERT_TRUE(grows_stream.Begin());
  ExpectTruthfulRf64Ready(grows.Bytes(), "begun");
  Nanos reached = 0;
  for (const SpeakerEvent& event : events) {
    for (; reached + 700 * kNanosPerMs < event.at; reached += 700 * kNanosPerMs) {
      grows_stream.Reach(reached);
      ExpectTruthfulRf64Ready(grows.Bytes(), std::to_string(reached / kNanosPerMs) + " ms");
    }
    plain_stream.Play(event);
    grows_stream.Play(event);
  }
  ASSERT_TRUE(plain_stream.Finish(end));
  ASSERT_TRUE(grows_stream.Finish(end));
  EXPECT_EQ(grows.Bytes().substr(0, 4), "RF64");
  ExpectTruthfulRf64Ready(grows.Bytes(), "finished");
  EXPECT_TRUE(grows.Bytes().substr(kRf64ReadyHeaderBytes) == plain.Bytes().substr(kWavHeaderBytes));
}

// A run is refused before it starts when its file could not hold it, the ramp
// after its end included: a run of the longest length allowed ends whole.
TEST(WavStream, TheLongestRunAllowedFitsWithTheRampAfterIt) {
  const std::chrono::milliseconds longest{kWavMaxFrames * 1000 / kWavRate};
  EXPECT_FALSE(WavHolds(longest));  // the ramp would not fit
  std::chrono::milliseconds allowed = longest;
  while (!WavHolds(allowed)) allowed -= std::chrono::milliseconds(1);
  // Short of the longest by the ramp and the silence after it, no more.
  EXPECT_GT(allowed,
            longest - std::chrono::milliseconds(std::llround(host::kStartStopRampMs) + 20));
  EXPECT_LE(RenderedFrames(std::chrono::nanoseconds(allowed).count()), kWavMaxFrames);
  EXPECT_EQ(LongestWavText(), "6 h 12 min");
}

}  // namespace
}  // namespace host

// Offline rendering and the WAV container.
#include "platform/host/audio/wav_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

namespace {

// Frames rendered and converted at a time: small enough to stay in cache.
constexpr std::int64_t kChunkFrames = 4096;
// Changes held for the next Reach at most: room made at the start.
constexpr std::size_t kEventsHeld = 256;
// Converted samples are written this many bytes at a time, each write
// followed by the header's new sizes.
constexpr std::size_t kWriteBytes = 16 * kChunkFrames * kWavBytesPerFrame;
constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kIeeeFloat = 3;
// Where the header's fields are. The RF64-ready header keeps a JUNK chunk
// after "WAVE" the size of RF64's ds64 chunk, which takes its place.
constexpr std::int64_t kRiffSizeAt = 4;
constexpr std::int64_t kPlainDataSizeAt = 40;
constexpr std::int64_t kReservedIdAt = 12;  // "JUNK", then "ds64"
constexpr std::int64_t kDs64SizesAt = 20;   // the RIFF and data sizes and the frames, 64-bit
constexpr std::int64_t kRf64DataSizeAt = 76;
constexpr std::uint32_t kDs64Bytes = 28;

void Put16(std::string& out, std::uint16_t v) {
  out += char(v & 0xFF);
  out += char(v >> 8);
}

void Put32(std::string& out, std::uint32_t v) {
  Put16(out, std::uint16_t(v & 0xFFFF));
  Put16(out, std::uint16_t(v >> 16));
}

std::string Le32(std::uint32_t v) {
  std::string out;
  Put32(out, v);
  return out;
}

std::string Le64(std::uint64_t v) {
  std::string out;
  Put32(out, std::uint32_t(v & 0xFFFFFFFF));
  Put32(out, std::uint32_t(v >> 32));
  return out;
}

std::size_t HeaderBytes(WavLayout layout) {
  return layout == WavLayout::Plain ? kWavHeaderBytes : kRf64ReadyHeaderBytes;
}

void AppendPcm16(std::string& out, std::span<const float> stereo) {
  for (const float v : stereo) {
    const long s = std::lround(std::clamp(double(v), -1.0, 1.0) * 32767);
    Put16(out, std::uint16_t(std::int16_t(s)));
  }
}

// Each float's bits, little-endian as WAV keeps them, whatever the host's order.
void AppendFloat32(std::string& out, std::span<const float> stereo) {
  // memcpy, not std::bit_cast, which the page's libc++ (emscripten's) lacks.
  for (const float v : stereo) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    Put32(out, bits);
  }
}

std::int64_t FrameAt(machine::Nanos at, double rate) {
  return std::llround(double(at) * rate / 1e9);
}

}  // namespace

std::string WavHeader(std::int64_t frames, WavLength length, WavLayout layout, WavSamples samples) {
  const std::size_t header_bytes = HeaderBytes(layout);
  const int frame_bytes = BytesPerFrame(samples);
  const auto data_bytes =
      length == WavLength::Streamed ? UINT32_MAX : std::uint32_t(frames * frame_bytes);
  const auto riff_bytes =
      length == WavLength::Streamed ? UINT32_MAX : std::uint32_t(header_bytes - 8) + data_bytes;
  std::string header = "RIFF";
  Put32(header, riff_bytes);
  header += "WAVE";
  if (layout == WavLayout::Rf64Ready) {
    header += "JUNK";
    Put32(header, kDs64Bytes);
    header.append(kDs64Bytes, '\0');
  }
  header += "fmt ";
  Put32(header, 16);
  // A float file's format chunk is that of PCM with format 3: what readers
  // take, in the same header size.
  Put16(header, samples == WavSamples::F32 ? kIeeeFloat : kPcm);
  Put16(header, 2);  // stereo
  Put32(header, std::uint32_t(kWavRate));
  Put32(header, std::uint32_t(kWavRate * frame_bytes));
  Put16(header, std::uint16_t(frame_bytes));
  Put16(header, std::uint16_t(frame_bytes / 2 * 8));
  header += "data";
  Put32(header, data_bytes);
  return header;
}

std::int64_t RenderedFrames(machine::Nanos end, double rate) {
  // The last stop's ramp and a little silence after it.
  const std::int64_t tail = std::llround(rate * (kStartStopRampMs + 10) / 1000);
  return FrameAt(end, rate) + tail;
}

std::vector<float> RenderEvents(std::span<const machine::SpeakerEvent> events, machine::Nanos end,
                                const AudioSettings& settings, double rate) {
  std::vector<SampleEvent> placed;
  placed.reserve(events.size());
  for (const machine::SpeakerEvent& e : events) placed.push_back({FrameAt(e.at, rate), e.divisor});
  std::vector<float> stereo(std::size_t(RenderedFrames(end, rate)) * 2);
  ToneSynth synth(rate, settings);
  synth.Render(stereo, 0, placed);
  return stereo;
}

WavStream::WavStream(const AudioSettings& settings, WavOutput& output, WavLayout layout,
                     std::int64_t frames_32_bit, WavSamples samples)
    : output_(output),
      synth_(kWavRate, settings),
      layout_(layout),
      samples_(samples),
      frames_32_bit_(std::min(
          frames_32_bit,
          (std::int64_t{UINT32_MAX} - std::int64_t(HeaderBytes(layout))) / BytesPerFrame(samples))),
      stereo_(std::size_t(kChunkFrames) * 2) {
  pcm_.reserve(2 * kWriteBytes + std::size_t(kChunkFrames) * BytesPerFrame(samples));
  pending_.reserve(kEventsHeld + 1);
}

bool WavStream::Begin() {
  rewritable_ = output_.CanRewrite();
  // A file says it holds nothing yet; a pipe, that it runs to its end.
  failed_ = !output_.Append(
      WavHeader(0, rewritable_ ? WavLength::Known : WavLength::Streamed, layout_, samples_));
  return !failed_;
}

void WavStream::Play(const machine::SpeakerEvent& event) {
  const std::int64_t at = FrameAt(event.at, kWavRate);
  // Rendered at the next Reach, while a real-time program waits, rather than
  // now, on its way; a run that never waits renders every so many changes.
  if (pending_.size() >= kEventsHeld) RenderTo(at);
  // Changes that keep coming at one sample, with none rendered between: the
  // last decides what that sample plays on with.
  if (pending_.size() >= kEventsHeld && pending_.back().sample == at) {
    pending_.back().divisor = event.divisor;
    return;
  }
  pending_.push_back({at, event.divisor});
}

void WavStream::Reach(machine::Nanos now) { RenderTo(FrameAt(now, kWavRate)); }

void WavStream::RenderTo(std::int64_t frame) {
  if (failed_ || too_long_) return;
  // A stream has no sizes to outgrow, and RF64 room to grow.
  if (layout_ == WavLayout::Plain && frame > frames_32_bit_) {
    too_long_ = true;
    frame = frames_32_bit_;
  }
  while (rendered_ < frame) {
    const std::int64_t count = std::min(kChunkFrames, frame - rendered_);
    // Each event goes to the piece it falls in, so that pieces sound as one render does.
    std::size_t due = 0;
    while (due < pending_.size() && pending_[due].sample < rendered_ + count) ++due;
    const std::span<float> piece(stereo_.data(), std::size_t(count) * 2);
    synth_.Render(piece, rendered_, std::span(pending_.data(), due));
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(due));
    if (samples_ == WavSamples::F32) {
      AppendFloat32(pcm_, piece);
    } else {
      AppendPcm16(pcm_, piece);
    }
    rendered_ += count;
    if (pcm_.size() >= kWriteBytes && !Flush()) return;
  }
}

bool WavStream::Flush() {
  if (!failed_ && !pcm_.empty()) failed_ = !output_.Append(pcm_);
  pcm_.clear();
  if (failed_ || !rewritable_ || frames_in_header_ == rendered_) return !failed_;
  // The samples first, then the sizes that count them: a run cut short
  // between the two leaves a header that claims no more than the file holds.
  failed_ = !RewriteSizes();
  frames_in_header_ = rendered_;
  return !failed_;
}

bool WavStream::RewriteSizes() {
  const std::int64_t data_bytes = rendered_ * BytesPerFrame(samples_);
  const auto riff_bytes = std::int64_t(HeaderBytes(layout_)) - 8 + data_bytes;
  if (rendered_ <= frames_32_bit_) {
    const std::int64_t data_size_at =
        layout_ == WavLayout::Plain ? kPlainDataSizeAt : kRf64DataSizeAt;
    return output_.Rewrite(data_size_at, Le32(std::uint32_t(data_bytes))) &&
           output_.Rewrite(kRiffSizeAt, Le32(std::uint32_t(riff_bytes)));
  }
  // RF64: the 64-bit sizes, then, once, the names and the 32-bit sizes that
  // send a reader to them. Each step leaves a file that reads as what it holds.
  if (!output_.Rewrite(kDs64SizesAt, Le64(std::uint64_t(riff_bytes)) +
                                         Le64(std::uint64_t(data_bytes)) +
                                         Le64(std::uint64_t(rendered_)))) {
    return false;
  }
  if (rf64_) return true;
  rf64_ = output_.Rewrite(kReservedIdAt, "ds64") && output_.Rewrite(0, "RF64" + Le32(UINT32_MAX)) &&
          output_.Rewrite(kRf64DataSizeAt, Le32(UINT32_MAX));
  return rf64_;
}

bool WavStream::Finish(machine::Nanos end) {
  RenderTo(std::max(rendered_, RenderedFrames(end)));
  Flush();
  return !failed_ && !too_long_;
}

}  // namespace host

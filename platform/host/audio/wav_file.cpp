// Offline rendering and the WAV container.
#include "platform/host/audio/wav_file.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace host {

namespace {

// Frames rendered and converted at a time: small enough to stay in cache.
constexpr std::int64_t kChunkFrames = 4096;

void Put16(std::string& out, std::uint16_t v) {
  out += char(v & 0xFF);
  out += char(v >> 8);
}

void Put32(std::string& out, std::uint32_t v) {
  Put16(out, std::uint16_t(v & 0xFFFF));
  Put16(out, std::uint16_t(v >> 16));
}

std::string WavHeader(std::int64_t frames, int rate) {
  const auto data_bytes = std::uint32_t(frames * kWavBytesPerFrame);
  std::string header = "RIFF";
  Put32(header, std::uint32_t(kWavHeaderBytes - 8) + data_bytes);
  header += "WAVEfmt ";
  Put32(header, 16);
  Put16(header, 1);  // PCM
  Put16(header, 2);  // stereo
  Put32(header, std::uint32_t(rate));
  Put32(header, std::uint32_t(rate * kWavBytesPerFrame));
  Put16(header, kWavBytesPerFrame);
  Put16(header, 16);
  header += "data";
  Put32(header, data_bytes);
  return header;
}

void AppendPcm16(std::string& out, std::span<const float> stereo) {
  for (const float v : stereo) {
    const long s = std::lround(std::clamp(double(v), -1.0, 1.0) * 32767);
    Put16(out, std::uint16_t(std::int16_t(s)));
  }
}

std::vector<SampleEvent> Placed(std::span<const machine::SpeakerEvent> events, double rate) {
  std::vector<SampleEvent> placed;
  placed.reserve(events.size());
  for (const machine::SpeakerEvent& e : events) {
    placed.push_back({std::llround(double(e.at) * rate / 1e9), e.divisor});
  }
  return placed;
}

}  // namespace

std::int64_t RenderedFrames(machine::Nanos end, double rate) {
  const std::int64_t tail = std::llround(rate * 0.010);
  return std::llround(double(end) * rate / 1e9) + tail;
}

std::vector<float> RenderEvents(std::span<const machine::SpeakerEvent> events, machine::Nanos end,
                                const AudioSettings& settings, double rate) {
  const std::vector<SampleEvent> placed = Placed(events, rate);
  std::vector<float> stereo(std::size_t(RenderedFrames(end, rate)) * 2);
  ToneSynth synth(rate, settings);
  synth.Render(stereo, 0, placed);
  return stereo;
}

bool StreamWav(std::span<const machine::SpeakerEvent> events, machine::Nanos end,
               const AudioSettings& settings, const std::function<bool(std::string_view)>& write) {
  const std::int64_t frames = RenderedFrames(end);
  if (frames > kWavMaxFrames) return false;
  if (!write(WavHeader(frames, kWavRate))) return false;
  const std::vector<SampleEvent> placed = Placed(events, kWavRate);
  ToneSynth synth(kWavRate, settings);
  std::vector<float> stereo(std::size_t(kChunkFrames) * 2);
  std::string pcm;
  std::size_t next_event = 0;
  for (std::int64_t first = 0; first < frames; first += kChunkFrames) {
    const std::int64_t count = std::min(kChunkFrames, frames - first);
    // Each event goes to the piece it falls in, so that pieces sound as one render does.
    std::size_t last_event = next_event;
    while (last_event < placed.size() && placed[last_event].sample < first + count) ++last_event;
    const std::span<float> piece(stereo.data(), std::size_t(count) * 2);
    synth.Render(piece, first, std::span(placed).subspan(next_event, last_event - next_event));
    next_event = last_event;
    pcm.clear();
    AppendPcm16(pcm, piece);
    if (!write(pcm)) return false;
  }
  return true;
}

}  // namespace host

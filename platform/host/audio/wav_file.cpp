// Offline rendering and the WAV container.
#include "platform/host/audio/wav_file.h"

#include <cmath>
#include <cstdint>
#include <fstream>

namespace host {

namespace {

void Put16(std::string& out, std::uint16_t v) {
  out += char(v & 0xFF);
  out += char(v >> 8);
}

void Put32(std::string& out, std::uint32_t v) {
  Put16(out, std::uint16_t(v & 0xFFFF));
  Put16(out, std::uint16_t(v >> 16));
}

}  // namespace

std::vector<float> RenderEvents(std::span<const machine::SpeakerEvent> events, machine::Nanos end,
                                const AudioSettings& settings, double rate) {
  std::vector<SampleEvent> placed;
  for (const machine::SpeakerEvent& e : events) {
    placed.push_back({std::llround(double(e.at) * rate / 1e9), e.divisor});
  }
  const std::int64_t tail = std::llround(rate * 0.010);
  const std::int64_t frames = std::llround(double(end) * rate / 1e9) + tail;
  std::vector<float> stereo(std::size_t(frames) * 2);
  ToneSynth synth(rate, settings);
  synth.Render(stereo, 0, placed);
  return stereo;
}

bool WriteWav(const std::string& path, std::span<const float> stereo, int rate) {
  std::string data;
  data.reserve(stereo.size() * 2);
  for (const float v : stereo) {
    const long s = std::lround(std::clamp(double(v), -1.0, 1.0) * 32767);
    Put16(data, std::uint16_t(std::int16_t(s)));
  }
  std::string header = "RIFF";
  Put32(header, std::uint32_t(36 + data.size()));
  header += "WAVEfmt ";
  Put32(header, 16);
  Put16(header, 1);  // PCM
  Put16(header, 2);  // stereo
  Put32(header, std::uint32_t(rate));
  Put32(header, std::uint32_t(rate * 4));
  Put16(header, 4);
  Put16(header, 16);
  header += "data";
  Put32(header, std::uint32_t(data.size()));
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << header << data;
  file.close();
  return bool(file);
}

}  // namespace host

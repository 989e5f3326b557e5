// The sound check's parts, played one after another on the sound card.
#include "platform/host/outputs/sound_check.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/host/outputs/run_sinks.h"
#include "platform/host/sound_card/sdl_speaker.h"
#include "platform/machine/speaker.h"

namespace host {

namespace {

// The PIT's nearest to 1 kHz: 1000.15 Hz.
constexpr std::uint32_t kCheckDivisor = 1193;
constexpr std::chrono::milliseconds kPartLength{1000};

struct Part {
  Ear ear;
  const char* name;
};

}  // namespace

int RunSoundCheck(const Options& options, std::ostream& out, std::ostream& err) {
  // --ear keeps the check to that ear.
  std::vector<Part> parts = {{Ear::Left, "left"}, {Ear::Right, "right"}, {Ear::Both, "both"}};
  if (options.sound.ear != Ear::Both) {
    parts = {{options.sound.ear, options.sound.ear == Ear::Left ? "left" : "right"}};
  }
  std::string device;
  int rate = 0;
  int frames = 0;
  double latency_ms = 0;
  for (const Part& part : parts) {
    AudioSettings settings = options.sound;
    settings.ear = part.ear;
    const auto origin = std::chrono::steady_clock::now();
    auto opened = SdlSpeaker::Open(
        settings,
        [origin] {
          return std::chrono::duration_cast<std::chrono::nanoseconds>(
              std::chrono::steady_clock::now() - origin);
        },
        SdlSpeaker::Start::Playing, options.audio_buffer);
    if (const auto* why = std::get_if<std::string>(&opened)) {
      err << "tonalux: " << NoDeviceMessage(*why) << "\n";
      return kExitNoAudio;
    }
    SdlSpeaker& speaker = *std::get<std::unique_ptr<SdlSpeaker>>(opened);
    const auto now = [origin] {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                  origin)
          .count();
    };
    out << part.name << ": 1000 Hz" << std::endl;
    speaker.Play({now(), kCheckDivisor});
    std::this_thread::sleep_for(kPartLength);
    const machine::Nanos end = now();
    speaker.Play({end, 0});
    speaker.Finish(end);
    device = speaker.DeviceName();
    rate = speaker.Rate();
    frames = speaker.BufferFrames();
    latency_ms = speaker.MeasuredLatencyMs();
  }
  char line[256];
  std::snprintf(line, sizeof line,
                "device: %s\nrate: %d Hz\nbuffer: %d frames (%.1f ms)\nlatency: %.1f ms, "
                "measured\nhighest tone: %d Hz\n",
                device.c_str(), rate, frames, rate > 0 ? 1000.0 * frames / rate : 0.0, latency_ms,
                rate / 2);
  out << line << std::flush;
  return out ? kExitSuccess : kExitWriteFailed;
}

}  // namespace host

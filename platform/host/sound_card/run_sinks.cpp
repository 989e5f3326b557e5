// Choosing and opening the speaker's sinks.
#include "platform/host/sound_card/run_sinks.h"

#include "platform/host/core/exit_codes.h"
#include "platform/host/core/messages.h"
#include "platform/host/sound_card/sdl_speaker.h"

namespace host {

namespace {

constexpr std::size_t kLongestReason = 160;

}  // namespace

std::string NoDeviceMessage(const std::string& why) {
  // SDL's reason, escaped, so that it stays on the line and cannot act on the
  // terminal; cut where a library would say too much.
  return "no usable audio device (" + Escaped(why.substr(0, kLongestReason)) +
         "); --audio none runs silently";
}

std::variant<SinkFanOut, Refusal> OpenSoundSinks(const Options& options, HostClock clock) {
  SinkFanOut sinks;
  if (options.audio == AudioOutput::Sdl) {
    auto device = SdlSpeaker::Open(options.sound, std::move(clock), SdlSpeaker::Start::Playing,
                                   options.audio_buffer);
    if (const auto* why = std::get_if<std::string>(&device)) {
      return Refusal{NoDeviceMessage(*why), kExitNoAudio};
    }
    sinks.Add(std::get<std::unique_ptr<SdlSpeaker>>(std::move(device)));
  }
  return sinks;
}

}  // namespace host

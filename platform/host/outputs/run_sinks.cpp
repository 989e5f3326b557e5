// Choosing and opening the speaker's sinks.
#include "platform/host/outputs/run_sinks.h"

#include "platform/host/sound_card/sdl_speaker.h"

namespace host {

// Opens the sound card only when the options ask for SDL; otherwise the sinks come back empty and
// the run is silent.
std::variant<SpeakerSinks, Refusal> OpenSoundSinks(const Options& options, SinkClock clock) {
  SpeakerSinks sinks;
  if (options.audio == AudioOutput::Sdl) {
    auto device = SdlSpeaker::Open(options.sound, std::move(clock), SdlSpeaker::Start::Playing,
                                   options.audio_buffer);
    // A string here means the open failed; its text is dropped for one fixed line.
    if (std::holds_alternative<std::string>(device)) {
      return Refusal{"no usable audio device; --audio none runs silently", kExitNoAudio};
    }
    sinks.Add(std::get<std::unique_ptr<SdlSpeaker>>(std::move(device)));
  }
  return sinks;
}

}  // namespace host

// The sound check on the sound card: the device opened once, the tones
// started once it takes sound at its own pace, each waited for on the card's
// clock, with the ending signals watched throughout.
#include "platform/host/run/sound_check.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "platform/host/core/exit_codes.h"
#include "platform/host/core/sound_check_plan.h"
#include "platform/host/outputs/write_all.h"
#include "platform/host/real_time/run_clock.h"
#include "platform/host/signals/ending_signals.h"
#include "platform/host/sound_card/run_sinks.h"
#include "platform/host/sound_card/sdl_speaker.h"

namespace host {

namespace {

using machine::Nanos;

// How long a device may take to come to its own pace: an idle PulseAudio
// null sink renders up to 2 s ahead before it asks a new stream for sound.
constexpr std::chrono::seconds kPacePatience{10};
// How often the pace is looked at meanwhile.
constexpr std::chrono::milliseconds kPaceLook{10};
// The first tone starts this long after the device came to its pace, so that
// its event is handed over before its buffer.
constexpr std::chrono::milliseconds kFirstToneLead{50};

constexpr Nanos NanosOf(std::chrono::nanoseconds duration) { return duration.count(); }

// Waits until the clock reaches `until`, or a signal asks the check to end:
// that signal, 0 for none.
int WaitUntil(const RunClock& clock, Nanos until) {
  for (;;) {
    if (const int signo = EndingSignals::Asked()) return signo;
    const Nanos left = until - clock.ReadNs();
    if (left <= 0) return 0;
    pollfd wake{EndingSignals::WakeFd(), POLLIN, 0};
    const timespec timeout{time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
    ppoll(&wake, 1, &timeout, nullptr);
  }
}

std::string CannotWrite(int error) {
  return std::string("cannot write standard output (--sound-check): ") + std::strerror(error);
}

// The check once the card is open.
class Check {
 public:
  Check(SdlSpeaker& speaker, const RunClock& clock, std::ostream& err)
      : speaker_(speaker), clock_(clock), err_(err) {}

  int Run(Ear chosen) {
    const Nanos patience = clock_.ReadNs() + NanosOf(kPacePatience);
    while (!speaker_.AtItsPace()) {
      if (clock_.ReadNs() >= patience) {
        return Failed(kExitNoAudio,
                      NoDeviceMessage("the device did not take sound at its own pace in " +
                                      std::to_string(kPacePatience.count()) + " s"));
      }
      if (const int signo = WaitUntil(clock_, clock_.ReadNs() + NanosOf(kPaceLook))) {
        EndBy(signo);
      }
    }
    const std::vector<CheckTone> tones =
        CheckTones(chosen, clock_.ReadNs() + NanosOf(kFirstToneLead));
    for (const CheckTone& tone : tones) {
      if (const int signo = WaitUntil(clock_, tone.start)) EndBy(signo);
      speaker_.Play({tone.start, kCheckDivisor}, tone.ear);
      if (const auto failed = Say(ToneLine(tone))) return *failed;
      if (const int signo = WaitUntil(clock_, tone.stop)) EndBy(signo);
      speaker_.Play({tone.stop, 0});
    }
    const Nanos end = tones.back().stop;
    speaker_.Finish(end);
    const CheckedOutput output{speaker_.DeviceName(), speaker_.Rate(), speaker_.BufferFrames(),
                               speaker_.MeasuredLatencyMs()};
    if (const auto failed = Say(OutputLines(output) + WhatToDoLines(tones))) return *failed;
    return kExitSuccess;
  }

 private:
  // Writes the text whole; the exit code when it could not.
  std::optional<int> Say(std::string_view text) {
    const Written written = WriteAll(STDOUT_FILENO, text);
    if (written.error == 0) return std::nullopt;
    // A reader that went away ends the check by SIGPIPE, as it would a run.
    if (const int signo = EndingSignals::Asked()) EndBy(signo);
    return Failed(kExitWriteFailed, CannotWrite(written.error));
  }

  int Failed(int exit_code, const std::string& message) {
    speaker_.Finish(clock_.ReadNs());
    err_ << "tonalux: " << message << "\n" << std::flush;
    return exit_code;
  }

  // Silenced, the ramp down played out, and ended by the signal.
  [[noreturn]] void EndBy(int signo) {
    speaker_.Finish(clock_.ReadNs());
    EndingSignals::DieBy(signo);
  }

  SdlSpeaker& speaker_;
  const RunClock& clock_;
  std::ostream& err_;
};

}  // namespace

int RunSoundCheck(const Options& options, std::ostream& err) {
  // From here on a signal that asks the check to end is noted, not SDL's.
  const EndingSignals signals;
  if (fcntl(STDOUT_FILENO, F_GETFL) < 0) {
    err << "tonalux: cannot write standard output (--sound-check): it is closed\n";
    return kExitWriteFailed;
  }
  // The steady clock since the check began, read by the card's callback too.
  const RunClock clock;
  auto opened = SdlSpeaker::Open(options.sound, clock.Reader(), SdlSpeaker::Start::Playing,
                                 options.audio_buffer);
  if (const auto* why = std::get_if<std::string>(&opened)) {
    err << "tonalux: " << NoDeviceMessage(*why) << "\n";
    return kExitNoAudio;
  }
  Check check(*std::get<std::unique_ptr<SdlSpeaker>>(opened), clock, err);
  return check.Run(options.sound.ear);
}

}  // namespace host

// The sound check's tones, one after another, on the sound's own clock.
#include "platform/host/web/page_sound_check.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/host/core/sound_check_plan.h"
#include "platform/host/web/page_bridge.h"
#include "platform/host/web/worklet_sink.h"

namespace host::page {

void PlaySoundCheck(const AudioSettings& settings, int rate) {
  constexpr double kSecondsPerNano = 1e-9;
  const double delay_s = std::chrono::duration<double>(kWorkletDelay).count();
  const double gap_s = std::chrono::duration<double>(kCheckToneGap).count();
  for (const CheckTone& tone : CheckTones(settings.ear, 0)) {
    AudioSettings played = settings;
    played.ear = tone.ear;
    // Set up anew for the ear, which takes the worklet a moment: each tone
    // is placed once it is ready.
    SetSound(played);
    std::string said = ToneLine(tone);
    said.pop_back();
    ShowLine("Sound check: " + said + ".", LineKind::Note);
    // Its start and its end handed over together: no lateness of the page's
    // thread lengthens a tone.
    const double on_s = AudioNow() + delay_s;
    const double off_s = on_s + double(tone.stop - tone.start) * kSecondsPerNano;
    PostTone(std::round(on_s * rate), kCheckDivisor);
    PostTone(std::round(off_s * rate), 0);
    for (double left_s = off_s + gap_s - AudioNow(); left_s > 0;
         left_s = off_s + gap_s - AudioNow()) {
      AwaitEvent(left_s * 1e3);
    }
  }
  SetSound(settings);
  char line[160];
  std::snprintf(line, sizeof line,
                "Sound check done: %d Hz, %.0f ms to the output, tones up to %d Hz. Press a key "
                "to start the hearing test.",
                rate, (delay_s + ContextLatencyS()) * 1e3, rate / 2);
  ShowLine(line, LineKind::Note);
}

}  // namespace host::page

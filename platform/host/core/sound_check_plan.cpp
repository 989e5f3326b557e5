// The sound check's tones and words.
#include "platform/host/core/sound_check_plan.h"

#include <cstdio>

#include "platform/host/core/messages.h"

namespace host {

namespace {

// The views point at string literals, so a tone can keep its name after the call. Both shares the
// final return, which also gives every path a value.
std::string_view NameOf(Ear ear) {
  switch (ear) {
    case Ear::Left: return "left";
    case Ear::Right: return "right";
    case Ear::Both: break;
  }
  return "both";
}

}  // namespace

std::vector<CheckTone> CheckTones(Ear chosen, machine::Nanos first) {
  const std::vector<Ear> ears = chosen == Ear::Both
                                    ? std::vector<Ear>{Ear::Left, Ear::Right, Ear::Both}
                                    : std::vector<Ear>{chosen};
  // Both lengths are converted to nanosecond counts, the unit of the tones' times: 1000 ms becomes
  // 1,000,000,000.
  constexpr machine::Nanos kLength =
      std::chrono::duration_cast<std::chrono::nanoseconds>(kCheckToneLength).count();
  constexpr machine::Nanos kGap =
      std::chrono::duration_cast<std::chrono::nanoseconds>(kCheckToneGap).count();
  std::vector<CheckTone> tones;
  machine::Nanos start = first;
  for (const Ear ear : ears) {
    tones.push_back({ear, NameOf(ear), start, start + kLength});
    // The gap is added to the next start, not to this tone's stop. With first at 0 and both ears
    // chosen, the tones run 0 to 1000 ms, 1250 to 2250 ms and 2500 to 3500 ms.
    start += kLength + kGap;
  }
  return tones;
}

std::string ToneLine(const CheckTone& tone) { return std::string(tone.ear_name) + ": 1000 Hz\n"; }

std::string OutputLines(const CheckedOutput& output) {
  char numbers[160];
  // Frames over rate gives the buffer's time: 1024 frames at 48000 Hz are 21.3 ms. A rate of zero
  // shows 0.0 instead of dividing by it.
  std::snprintf(numbers, sizeof numbers, "rate: %d Hz\nbuffer: %d frames (%.1f ms)\n",
                output.rate_hz, output.buffer_frames,
                output.rate_hz > 0 ? 1000.0 * output.buffer_frames / output.rate_hz : 0.0);
  // The device's name is joined as a string, outside the fixed array, because its length has no
  // known bound.
  std::string lines = "device: " + Escaped(output.device) + "\n" + numbers;
  if (output.latency_ms) {
    char latency[64];
    std::snprintf(latency, sizeof latency, "latency: %.1f ms, measured\n", *output.latency_ms);
    lines += latency;
  } else {
    lines +=
        "latency: not measured: the device took none of the tones, or its server could not say "
        "what plays ahead of them\n";
  }
  // Sampled sound carries tones only up to half its rate: 44100 Hz gives 22050.
  lines += "highest tone: " + std::to_string(output.rate_hz / 2) + " Hz\n";
  return lines;
}

std::string WhatToDoLines(std::span<const CheckTone> tones) {
  std::string heard;
  if (tones.size() == 1) {
    heard = tones[0].ear == Ear::Both ? "in both ears"
                                      : "in the " + std::string(tones[0].ear_name) + " ear alone";
  } else {
    // This wording relies on the order in which CheckTones lists the ears; change the two
    // together.
    heard = "in the left ear alone, then the right alone, then both";
  }
  return "\nDid you hear each tone " + heard +
         "?\n"
         "If one was silent or in the wrong ear, check how the headphones are\n"
         "connected and worn (L on the left), then run --sound-check again.\n"
         "Set the system volume now, so that the tone is clear and comfortable,\n"
         "and keep it for every later test: a result holds at the volume it was\n"
         "found at.\n";
}

}  // namespace host

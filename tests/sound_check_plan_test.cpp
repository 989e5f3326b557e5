// The sound check's tones and words.
#include "platform/host/core/sound_check_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using host::CheckTone;
using host::Ear;
using machine::Nanos;

// Checks when the sound check's tones play and what it prints about them and the output. Times are
// in nanoseconds from a start the caller gives. Tones and output lines are compared whole; of the
// closing advice only the key phrases are looked for, so the rest of its wording is free.
constexpr Nanos kMs = 1'000'000;

TEST(SoundCheckPlan, EachEarInTurnOrTheOneChosen) {
  struct Case {
    Ear chosen;
    std::vector<CheckTone> tones;
  };
  // Each tone lasts 1000 ms with 250 ms of silence before the next: from a start of 50 they run 50
  // to 1050, 1300 to 2300 and 2550 to 3550. One chosen ear gets a single tone, at the start.
  const Case cases[] = {
      {Ear::Both,
       {{Ear::Left, "left", 50 * kMs, 1050 * kMs},
        {Ear::Right, "right", 1300 * kMs, 2300 * kMs},
        {Ear::Both, "both", 2550 * kMs, 3550 * kMs}}},
      {Ear::Left, {{Ear::Left, "left", 50 * kMs, 1050 * kMs}}},
      {Ear::Right, {{Ear::Right, "right", 50 * kMs, 1050 * kMs}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::CheckTones(c.chosen, 50 * kMs), c.tones) << int(c.chosen);
  }
  EXPECT_EQ(host::ToneLine(cases[0].tones[1]), "right: 1000 Hz\n");
}

TEST(SoundCheckPlan, TheOutputSaysOnlyWhatWasMeasuredAndNoEscapeActs) {
  struct Case {
    host::CheckedOutput output;
    std::string lines;
  };
  // The buffer's time is its frames over the rate: 960 / 48000 is 20.0 ms. The highest tone is
  // half the rate. The latency is rounded to a tenth, 41.04 to 41.0, and the escape byte in a
  // device's name is printed as \e.
  const Case cases[] = {
      {{"pulseaudio: Null Output", 48000, 960, 41.04},
       "device: pulseaudio: Null Output\nrate: 48000 Hz\nbuffer: 960 frames (20.0 ms)\n"
       "latency: 41.0 ms, measured\nhighest tone: 24000 Hz\n"},
      {{"pulseaudio: Evil\x1b[31mSink", 44100, 882, std::nullopt},
       "device: pulseaudio: Evil\\e[31mSink\nrate: 44100 Hz\nbuffer: 882 frames (20.0 ms)\n"
       "latency: not measured: the device took none of the tones, or its server could not say what "
       "plays ahead of them\n"
       "highest tone: 22050 Hz\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::OutputLines(c.output), c.lines);
}

TEST(SoundCheckPlan, TheEndingSaysWhatToListenForAndToSetTheVolume) {
  const auto both = host::WhatToDoLines(host::CheckTones(Ear::Both, 0));
  const auto left = host::WhatToDoLines(host::CheckTones(Ear::Left, 0));
  EXPECT_NE(both.find("in the left ear alone, then the right alone, then both?"), std::string::npos)
      << both;
  EXPECT_NE(left.find("in the left ear alone?"), std::string::npos) << left;
  for (const auto& lines : {both, left}) {
    EXPECT_NE(lines.find("Set the system volume now"), std::string::npos) << lines;
    EXPECT_NE(lines.find("keep it for every later test"), std::string::npos) << lines;
  }
}

}  // namespace

// The sound check's tones and words, and the device feed's judgement of
// when a device takes sound at its own pace, which the check waits for.
#include "platform/host/core/sound_check_plan.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/host/audio/device_feed.h"

namespace {

using host::CheckTone;
using host::Ear;
using machine::Nanos;

constexpr Nanos kMs = 1'000'000;

TEST(SoundCheckPlan, EachEarInTurnOrTheOneChosen) {
  struct Case {
    Ear chosen;
    std::vector<CheckTone> tones;
  };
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
  const Case cases[] = {
      {{"pulseaudio: Null Output", 48000, 960, 41.04},
       "device: pulseaudio: Null Output\nrate: 48000 Hz\nbuffer: 960 frames (20.0 ms)\n"
       "latency: 41.0 ms, measured\nhighest tone: 24000 Hz\n"},
      {{"pulseaudio: Evil\x1b[31mSink", 44100, 882, std::nullopt},
       "device: pulseaudio: Evil\\e[31mSink\nrate: 44100 Hz\nbuffer: 882 frames (20.0 ms)\n"
       "latency: not measured: the device took none of the tones while the check ran\n"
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

// A device's callbacks, each `frames` long, at the times given: at pace
// once they come as fast as the frames play, for a while.
TEST(SoundCheckPlan, ADeviceIsAtItsPaceOnlyOnceItTakesFramesAsTheyPlay) {
  constexpr int kRate = 48000;
  constexpr int kFrames = 960;  // 20 ms
  constexpr Nanos kBuffer = 20 * kMs;
  struct Case {
    const char* what;
    std::vector<Nanos> callbacks;
    bool at_pace;
  };
  const auto paced = [](Nanos from, int count) {
    std::vector<Nanos> at;
    for (int i = 0; i < count; ++i) at.push_back(from + i * kBuffer);
    return at;
  };
  const auto joined = [](std::vector<Nanos> a, const std::vector<Nanos>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A server that renders far ahead: two buffers at once, nothing for two
  // seconds, then a burst to fill up again.
  const std::vector<Nanos> stalled =
      joined({0, 0}, joined(std::vector<Nanos>(50, 2000 * kMs), paced(2000 * kMs, 5)));
  const Case cases[] = {
      {"paced from the start, for 300 ms", paced(0, 16), true},
      {"paced for only 200 ms", paced(0, 11), false},
      {"stalled, then a burst and 100 ms paced", stalled, false},
      {"stalled, then a burst and 400 ms paced", joined(stalled, paced(2100 * kMs, 20)), true},
  };
  for (const Case& c : cases) {
    host::DeviceFeed feed(kRate, kFrames, {});
    std::vector<float> buffer(2 * kFrames);
    for (const Nanos at : c.callbacks) feed.Fill(buffer, std::chrono::nanoseconds(at));
    EXPECT_EQ(feed.AtItsPace(), c.at_pace) << c.what;
  }
}

}  // namespace

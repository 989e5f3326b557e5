// The check-up's tones as a user's desktop plays them: tonalux --check-up on
// a pseudo-terminal plays into a private PulseAudio whose idle null sink's
// monitor is recorded at the recorder's default latency, and the recording
// holds step 1's channels and step 2's levels and phases as the seed planned.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/host/core/check_up_plan.h"
#include "tests/pty_terminal.h"
#include "tests/run_tonalux.h"
#include "tests/sound_server.h"

namespace {

using testing_cli::Slurp;
using testing_cli::TempFolder;
using testing_pty::PtyTerminal;
using testing_sound::FrequencyOver;
using testing_sound::PeakOver;
using testing_sound::Recording;
using testing_sound::SoundServer;

constexpr int kRate = 48000;
constexpr int kPatienceMs = 60'000;
constexpr std::uint64_t kSeed = 0x2c;

// The recording's tones: runs of 10 ms blocks in which either channel sounds.
struct Stretch {
  std::size_t first = 0;
  std::size_t end = 0;
};
std::vector<Stretch> Tones(const std::vector<float>& stereo) {
  constexpr std::size_t kBlock = kRate / 100;
  constexpr float kSounding = 0.01f;
  std::vector<Stretch> tones;
  bool in_tone = false;
  for (std::size_t at = 0; at + kBlock <= stereo.size() / 2; at += kBlock) {
    const bool sounds = PeakOver(stereo, 0, at, at + kBlock) > kSounding ||
                        PeakOver(stereo, 1, at, at + kBlock) > kSounding;
    if (sounds && !in_tone) tones.push_back({at, at});
    if (sounds) tones.back().end = at + kBlock;
    in_tone = sounds;
  }
  return tones;
}

// What one tone holds in its middle, its ramps left out.
struct Measured {
  double seconds = 0;
  float left = 0, right = 0;  // peaks
  double hz = 0;              // of the channel that sounds most
  double correlation = 0;     // of the right with the left: 1 alike, -1 inverted
};
Measured Measure(const std::vector<float>& stereo, const Stretch& tone) {
  const std::size_t edge = kRate / 10;
  const std::size_t first = tone.first + edge;
  const std::size_t end = tone.end > first + edge ? tone.end - edge : first;
  Measured m;
  m.seconds = double(tone.end - tone.first) / kRate;
  m.left = PeakOver(stereo, 0, first, end);
  m.right = PeakOver(stereo, 1, first, end);
  m.hz = FrequencyOver(stereo, m.left >= m.right ? 0 : 1, first, end, kRate);
  double lr = 0, ll = 0, rr = 0;
  for (std::size_t i = first; i < end; ++i) {
    const double l = stereo[2 * i], r = stereo[2 * i + 1];
    lr += l * r;
    ll += l * l;
    rr += r * r;
  }
  m.correlation = ll > 0 && rr > 0 ? lr / std::sqrt(ll * rr) : 0;
  return m;
}

std::string Describe(const Measured& m) {
  return "tone of " + std::to_string(m.seconds) + " s at " + std::to_string(m.hz) +
         " Hz, peaks L " + std::to_string(m.left) + " R " + std::to_string(m.right) +
         ", correlation " + std::to_string(m.correlation);
}

int Rows(const PtyTerminal& t, std::string_view text) {
  int rows = 0;
  for (int row = 1; row <= 25; ++row) rows += t.RowText(row).find(text) != std::string::npos;
  return rows;
}

// Steps 1 and 2 answered as the seed planned them, then Esc; the sink's
// monitor holds each of step 1's tones in the channel planned, silence in
// the other, and in each of step 2's trials one tone 6 dB below the others
// and one whose right channel is the left's inverse.
TEST(SoundServers, TheCheckUpsChannelsAndPhasesAreWhatTheSinkPlays) {
  TempFolder folder;
  SoundServer server(testing_sound::kPulseAudio, kRate, folder.Path());
  ASSERT_TRUE(server.Ready()) << server.Failure();
  Recording recording(server, testing_sound::RecorderLatency::Default);
  ASSERT_TRUE(recording.Running()) << Slurp(server.Folder() + "/parec.err");

  host::CheckUpRandom random(kSeed);
  const std::vector<host::Ear> channels = host::ChannelTrials(random);
  const std::vector<host::AntiphaseTrial> trials = host::AntiphaseTrials(random);

  PtyTerminal t(80, 25);
  const std::string results = folder.File("results.jsonl");
  t.Start({"--check-up", "--check-up-seed", "2c", "--result", results}, server.ClientEnv());
  ASSERT_TRUE(t.RunUntil([&] { return Rows(t, "Press Space to begin") > 0; }, kPatienceMs))
      << t.Output();
  t.Send(" ");
  for (std::size_t i = 0; i < channels.size(); ++i) {
    ASSERT_TRUE(t.RunUntil([&] { return Rows(t, "Heard in:") > int(i); }, kPatienceMs)) << i;
    t.Send(channels[i] == host::Ear::Left ? "l" : channels[i] == host::Ear::Right ? "r" : "b");
  }
  for (std::size_t i = 0; i < trials.size(); ++i) {
    ASSERT_TRUE(t.RunUntil([&] { return Rows(t, "The quietest:") > int(i); }, kPatienceMs)) << i;
    t.Send(std::string(1, char('0' + trials[i].quietest)));
  }
  ASSERT_TRUE(t.RunUntil([&] { return Rows(t, "Ready: Space") > 0; }, kPatienceMs));
  t.Send("\x1b");
  const auto status = t.WaitExit(kPatienceMs);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << t.Output();
  ASSERT_TRUE(recording.WaitForSoundThenSilence(std::chrono::milliseconds(200)));
  const std::vector<float> recorded = recording.Stop();

  const auto record = nlohmann::json::parse(Slurp(results));
  EXPECT_EQ(record["channels"]["outcome"], "right") << record;
  EXPECT_EQ(record["headphones"]["outcome"], "pass") << record;
  EXPECT_EQ(record["top_hz"], kRate / 2) << record;

  const std::vector<Stretch> tones = Tones(recorded);
  ASSERT_EQ(tones.size(), channels.size() + 3 * trials.size());
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const Measured m = Measure(recorded, tones[i]);
    SCOPED_TRACE("step 1, trial " + std::to_string(i + 1) + ": " + Describe(m));
    EXPECT_NEAR(m.seconds, 1.0, 0.05);
    EXPECT_NEAR(m.hz, 1000.15, 0.5);
    const bool left = channels[i] != host::Ear::Right;
    const bool right = channels[i] != host::Ear::Left;
    EXPECT_EQ(m.left > 0.05f, left);
    EXPECT_EQ(m.right > 0.05f, right);
    // The channel not played is silent, not quieter.
    if (!left) {
      EXPECT_EQ(m.left, 0.0f);
    }
    if (!right) {
      EXPECT_EQ(m.right, 0.0f);
    }
    if (left && right) {
      EXPECT_GT(m.correlation, 0.999);
    }
  }
  for (std::size_t i = 0; i < trials.size(); ++i) {
    std::vector<Measured> three;
    for (std::size_t k = 0; k < 3; ++k) {
      three.push_back(Measure(recorded, tones[channels.size() + 3 * i + k]));
    }
    const host::AntiphaseTrial& trial = trials[i];
    float loudest = 0;
    for (const Measured& m : three) loudest = std::max(loudest, m.left);
    for (std::size_t k = 0; k < 3; ++k) {
      const Measured& m = three[k];
      SCOPED_TRACE("step 2, trial " + std::to_string(i + 1) + ", tone " + std::to_string(k + 1) +
                   ": " + Describe(m));
      const int place = int(k) + 1;
      EXPECT_NEAR(m.seconds, 1.0, 0.05);
      EXPECT_NEAR(m.hz, host::kAntiphaseHz, 0.5);
      EXPECT_NEAR(m.left, m.right, 0.002f);
      EXPECT_NEAR(20 * std::log10(m.left / loudest), place == trial.quietest ? -6.02 : 0.0, 0.2);
      if (place == trial.antiphase) {
        EXPECT_LT(m.correlation, -0.999);
      } else {
        EXPECT_GT(m.correlation, 0.999);
      }
    }
  }
}

}  // namespace

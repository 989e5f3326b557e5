// The sound card path through SDL, with SDL's disk driver standing in for the card.
#include "platform/host/sound_card/sdl_speaker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/run_tonalux.h"
#include "tests/sdl_disk_device.h"

namespace {

using testing_audio::StillClock;
using testing_audio::WaitForFrames;

machine::Nanos AtMs(int ms) { return ms * machine::kNanosPerMs; }

TEST(SdlSpeaker, TheDiskDriversFileHoldsTheTone) {
  const testing_cli::TempFolder folder;
  const std::string path = folder.File("disk.raw");
  const testing_audio::DiskDriver disk(path);
  int rate = 0;
  int buffer_frames = 0;
  double latency_ms = 0;
  {
    // A small buffer, as a user may ask for.
    auto opened = host::SdlSpeaker::Open({}, StillClock{}, host::SdlSpeaker::Start::Paused,
                                         std::chrono::milliseconds(2));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<host::SdlSpeaker>>(opened))
        << std::get<std::string>(opened);
    auto& speaker = *std::get<std::unique_ptr<host::SdlSpeaker>>(opened);
    rate = speaker.Rate();
    buffer_frames = speaker.BufferFrames();
    latency_ms = speaker.ConfiguredLatencyMs();
    EXPECT_LE(latency_ms, 10);
    // Both events wait before the first buffer, so both are placed by the same mapping.
    speaker.Play({AtMs(50), machine::kTimerHz / 1000});
    speaker.Play({AtMs(450), 0});
    EXPECT_EQ(speaker.FramesRendered(), 0);
    speaker.Resume();
    ASSERT_TRUE(WaitForFrames(speaker, std::int64_t(rate) * 600 / 1000));
  }

  const std::vector<float> stereo = testing_audio::ReadSamples(path);
  ASSERT_GE(stereo.size(), 2 * std::size_t(rate) * 600 / 1000);
  const auto [first, last] = testing_audio::SoundingFrames(stereo);
  // The tone begins no sooner than its time and the fixed delay (the disk
  // driver writes silence while the device waits paused, so it may begin
  // later in the file), and lasts its 400 ms and the ramp down; exactly silent
  // around it.
  ASSERT_GT(first, 0u);
  EXPECT_GE(double(first), 0.050 * rate + latency_ms * rate / 1000 - buffer_frames);
  // Within a sample either end, where the ramp's curve starts at a zero of the wave.
  EXPECT_NEAR(double(last + 1 - first) / rate, 0.400 + host::kStartStopRampMs / 1000, 3.0 / rate);
  std::vector<double> crossings;
  for (std::size_t i = first + 480; i + 1 < last - 480; ++i) {
    const double a = stereo[2 * i], b = stereo[2 * (i + 1)];
    if (a < 0 && b >= 0) crossings.push_back(double(i) + a / (a - b));
  }
  ASSERT_GT(crossings.size(), 100u);
  const double hz = (double(crossings.size()) - 1) * rate / (crossings.back() - crossings.front());
  EXPECT_NEAR(hz, double(machine::kTimerHz) / (machine::kTimerHz / 1000), 1.0);
  for (std::size_t i = 0; i < stereo.size(); i += 2) ASSERT_EQ(stereo[i], stereo[i + 1]) << i / 2;
}

// A host clock locked to the frames the device has taken, which can leap ahead
// as it does for a process stopped by Ctrl-Z: no frame is taken meanwhile.
struct DeviceClock {
  std::atomic<const host::SdlSpeaker*> speaker{nullptr};
  std::atomic<int> rate{1};
  std::atomic<std::int64_t> stopped_ns{0};
  std::chrono::nanoseconds Now() const {
    const host::SdlSpeaker* device = speaker.load();
    const std::int64_t frames = device == nullptr ? 0 : device->FramesRendered();
    return std::chrono::nanoseconds(frames * 1'000'000'000 / rate.load() + stopped_ns.load());
  }
};

TEST(SdlSpeaker, AToneEndsOnTimeAfterTheProcessWasStopped) {
  const testing_cli::TempFolder folder;
  const std::string path = folder.File("disk.raw");
  const testing_audio::DiskDriver disk(path);
  DeviceClock clock;
  int rate = 0;
  int buffer_frames = 0;
  double delay_frames = 0;
  std::int64_t silenced_at = 0;  // the frame the clock stood at as the silence was played
  std::int64_t taken_by = 0;     // a frame the device has not yet passed as it takes the silence
  {
    auto opened = host::SdlSpeaker::Open(
        {}, [&clock] { return clock.Now(); }, host::SdlSpeaker::Start::Paused);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<host::SdlSpeaker>>(opened))
        << std::get<std::string>(opened);
    auto& speaker = *std::get<std::unique_ptr<host::SdlSpeaker>>(opened);
    rate = speaker.Rate();
    buffer_frames = speaker.BufferFrames();
    delay_frames = speaker.ConfiguredLatencyMs() * rate / 1000 - buffer_frames;
    clock.rate = rate;
    clock.speaker = &speaker;
    speaker.Play({AtMs(20), machine::kTimerHz / 1000});
    speaker.Resume();
    ASSERT_TRUE(WaitForFrames(speaker, std::int64_t(rate) * 200 / 1000));
    // Ten seconds stopped, then the tone is silenced at once.
    clock.stopped_ns += std::int64_t(10'000'000'000);
    const std::chrono::nanoseconds now = clock.Now();
    silenced_at = (now.count() - clock.stopped_ns.load()) * rate / 1'000'000'000;
    speaker.Play({now.count(), 0});
    // The callback that takes it begins no later than the one after the one running now.
    taken_by = speaker.FramesRendered() + buffer_frames;
    ASSERT_TRUE(WaitForFrames(speaker, taken_by + std::int64_t(rate) * 300 / 1000));
    clock.speaker = nullptr;
  }

  const std::vector<float> stereo = testing_audio::ReadSamples(path);
  const auto [first, last] = testing_audio::SoundingFrames(stereo);
  ASSERT_GT(first, 0u);
  // From 20 ms to the silence, placed the delay after the clock's frame, or at
  // once where the device had passed that before it took the event; not the
  // ten seconds later the leap of the clock would place it. In frames the
  // device took, so that however slowly the test runs the span is the same.
  const double ramp_frames = host::kStartStopRampMs * rate / 1000;
  const double sounded = double(last + 1 - first);
  const double tone_from = 0.020 * rate + delay_frames;
  const double earliest = double(silenced_at) + delay_frames;
  const double latest = std::max(earliest, double(taken_by));
  EXPECT_GE(sounded, earliest - tone_from + ramp_frames - 2) << "rate " << rate;
  EXPECT_LE(sounded, latest - tone_from + ramp_frames + 2) << "rate " << rate;
}

TEST(SdlSpeaker, EventsBeyondAFullQueueMergeIntoTheLatestAndAreCounted) {
  const testing_cli::TempFolder folder;
  const std::string path = folder.File("disk.raw");
  const testing_audio::DiskDriver disk(path);
  constexpr int kEvents = 5000;  // beyond what the queue holds while the device takes none
  int rate = 0;
  std::uint64_t merged = 0;
  {
    auto opened = host::SdlSpeaker::Open({}, StillClock{}, host::SdlSpeaker::Start::Paused);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<host::SdlSpeaker>>(opened))
        << std::get<std::string>(opened);
    auto& speaker = *std::get<std::unique_ptr<host::SdlSpeaker>>(opened);
    rate = speaker.Rate();
    // A flutter of tone and silence, then the tone that must sound, last.
    for (int i = 0; i + 1 < kEvents; ++i) {
      speaker.Play({AtMs(1) + i * 1000, i % 2 == 0 ? machine::kTimerHz / 440 : 0});
    }
    speaker.Play({AtMs(20), machine::kTimerHz / 1000});
    merged = speaker.MergedEvents();
    speaker.Resume();
    ASSERT_TRUE(WaitForFrames(speaker, std::int64_t(rate) * 100 / 1000));
    speaker.Play({AtMs(320), 0});
    ASSERT_TRUE(WaitForFrames(speaker, std::int64_t(rate) * 400 / 1000));
  }
  EXPECT_GT(merged, 0u);
  EXPECT_LT(merged, std::uint64_t(kEvents) / 2);

  // The last tone sounded from 20 ms to 320 ms.
  const std::vector<float> stereo = testing_audio::ReadSamples(path);
  const auto [first, last] = testing_audio::SoundingFrames(stereo);
  ASSERT_GT(last, first);
  std::vector<double> crossings;
  for (std::size_t i = last - std::size_t(rate) / 4; i < last - std::size_t(rate) / 50; ++i) {
    const double a = stereo[2 * i], b = stereo[2 * (i + 1)];
    if (a < 0 && b >= 0) crossings.push_back(double(i) + a / (a - b));
  }
  ASSERT_GT(crossings.size(), 100u);
  const double hz = (double(crossings.size()) - 1) * rate / (crossings.back() - crossings.front());
  EXPECT_NEAR(hz, double(machine::kTimerHz) / (machine::kTimerHz / 1000), 1.0);
}

TEST(SdlSpeaker, TheBufferAskedForSetsTheLatency) {
  const testing_cli::TempFolder folder;
  const testing_audio::DiskDriver disk(folder.File("disk.raw"));
  for (const int ms : {1, 2, 10, 100}) {
    auto opened = host::SdlSpeaker::Open({}, StillClock{}, host::SdlSpeaker::Start::Paused,
                                         std::chrono::milliseconds(ms));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<host::SdlSpeaker>>(opened))
        << std::get<std::string>(opened);
    const auto& speaker = *std::get<std::unique_ptr<host::SdlSpeaker>>(opened);
    EXPECT_EQ(speaker.BufferFrames(), speaker.Rate() * ms / 1000) << ms << " ms";
    // An event waits a buffer for its callback and a millisecond more, then
    // the buffer ahead of it plays.
    EXPECT_NEAR(speaker.ConfiguredLatencyMs(), 2 * ms + 1, 0.01) << ms << " ms";
  }
}

TEST(SdlSpeaker, NoDeviceIsAClearError) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  auto opened = host::SdlSpeaker::Open({}, StillClock{});
  unsetenv("SDL_AUDIODRIVER");
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  EXPECT_FALSE(std::get<std::string>(opened).empty());
}

}  // namespace

// The sound card path through SDL, with SDL's disk driver standing in for the card.
#include "platform/host/audio/sdl_speaker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

machine::Nanos Since(Clock::time_point origin) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - origin).count();
}

TEST(SdlSpeaker, TheDiskDriversFileHoldsTheTone) {
  const std::string path = ::testing::TempDir() + "tonalux_sdl_disk.raw";
  std::remove(path.c_str());
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  const Clock::time_point origin = Clock::now();
  int rate = 0;
  {
    auto opened = host::SdlSpeaker::Open({}, origin);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<host::SdlSpeaker>>(opened))
        << std::get<std::string>(opened);
    auto& speaker = *std::get<std::unique_ptr<host::SdlSpeaker>>(opened);
    rate = speaker.Rate();
    EXPECT_LE(speaker.ConfiguredLatencyMs(), 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    speaker.Play({Since(origin), machine::kTimerHz / 1000});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    speaker.Play({Since(origin), 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GT(speaker.MeasuredLatencyMs(), 0);
    EXPECT_LE(speaker.MeasuredLatencyMs(), 12);
  }
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");

  std::ifstream file(path, std::ios::binary);
  std::vector<float> stereo;
  float v = 0;
  while (file.read(reinterpret_cast<char*>(&v), sizeof v)) stereo.push_back(v);
  ASSERT_GT(stereo.size(), std::size_t(rate));
  std::size_t first = 0, last = 0;
  for (std::size_t i = 0; i < stereo.size(); i += 2) {
    if (stereo[i] != 0.0f) {
      if (first == 0) first = i / 2;
      last = i / 2;
    }
  }
  // About 400 ms of tone, exactly silent before and after.
  EXPECT_NEAR(double(last - first) / rate, 0.4, 0.05);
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

TEST(SdlSpeaker, NoDeviceIsAClearError) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  auto opened = host::SdlSpeaker::Open({}, Clock::now());
  unsetenv("SDL_AUDIODRIVER");
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  EXPECT_FALSE(std::get<std::string>(opened).empty());
}

}  // namespace

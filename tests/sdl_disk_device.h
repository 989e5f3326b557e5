// SDL's disk driver as the sound card of a test: a clock that stands still,
// a wait for the frames the device took, and the samples it wrote.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/sound_card/sdl_speaker.h"

namespace testing_audio {

// SDL's disk driver, writing to the file, as the sound card for as long as it
// lives, however the test ends.
class DiskDriver {
 public:
  explicit DiskDriver(const std::string& path) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);  // a buffer every millisecond, faster than a card
  }
  ~DiskDriver() {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
  }
  DiskDriver(const DiskDriver&) = delete;
  DiskDriver& operator=(const DiskDriver&) = delete;
};

// A host clock that stands still: events are placed on it, and nothing depends
// on how fast the test runs.
struct StillClock {
  std::chrono::nanoseconds operator()() const { return std::chrono::nanoseconds(0); }
};

// Waits until the device has taken the frames; a device that stops taking
// them ends the wait after a minute, however fast the machine.
inline bool WaitForFrames(const host::SdlSpeaker& speaker, std::int64_t frames) {
  constexpr std::chrono::minutes kLongest{1};
  const auto deadline = std::chrono::steady_clock::now() + kLongest;
  while (speaker.FramesRendered() < frames) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// The float samples the disk driver wrote, both channels interleaved.
inline std::vector<float> ReadSamples(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<float> stereo;
  float v = 0;
  while (file.read(reinterpret_cast<char*>(&v), sizeof v)) stereo.push_back(v);
  return stereo;
}

// The first and the last frame whose left sample is not silent; 0 and 0 when
// none is.
struct Sounding {
  std::size_t first = 0;
  std::size_t last = 0;
};
inline Sounding SoundingFrames(const std::vector<float>& stereo) {
  Sounding s;
  for (std::size_t i = 0; i < stereo.size(); i += 2) {
    if (stereo[i] != 0.0f) {
      if (s.first == 0) s.first = i / 2;
      s.last = i / 2;
    }
  }
  return s;
}

}  // namespace testing_audio

// The device feed as the sound card's callbacks meet it, on times of the
// test's own: when it counts a gap the listener heard, and when the device
// takes sound at its own pace.
#include "platform/host/audio/device_feed.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using machine::Nanos;

constexpr Nanos kMs = 1'000'000;
constexpr int kRate = 48000;
constexpr int kFrames = 960;  // 20 ms
constexpr Nanos kBuffer = 20 * kMs;
constexpr std::uint32_t kDivisor = 1193;

// Callbacks a buffer apart from `from`.
std::vector<Nanos> paced(Nanos from, int count) {
  std::vector<Nanos> at;
  for (int i = 0; i < count; ++i) at.push_back(from + i * kBuffer);
  return at;
}
std::vector<Nanos> joined(std::vector<Nanos> a, const std::vector<Nanos>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void Feed(host::DeviceFeed& feed, const std::vector<Nanos>& callbacks) {
  std::vector<float> buffer(2 * kFrames);
  for (const Nanos at : callbacks) feed.Fill(buffer, std::chrono::nanoseconds(at));
}

// A gap is a due sample not played, however long, while a tone sounds; the
// silence of a clock held on purpose is none.
TEST(DeviceFeed, AGapIsCountedAsTheListenerHearsIt) {
  // A server stopped for 300 ms from `at`: no callback meanwhile, then one
  // that finds the device dry, and the pace again.
  const auto server_stalled = [](Nanos at) {
    return joined(paced(at, 1), paced(at + 300 * kMs, 5));
  };
  const std::vector<Nanos> settled = paced(0, 25);
  struct Case {
    const char* what;
    std::vector<Nanos> callbacks;
    bool sounding;
    std::uint64_t dropouts;
  };
  const Case cases[] = {
      {"on time", joined(settled, paced(500 * kMs, 100)), true, 0},
      {"the server stalled three times",
       joined(joined(joined(settled, server_stalled(500 * kMs)), server_stalled(1000 * kMs)),
              server_stalled(1500 * kMs)),
       true, 3},
      {"the server stalled for 50 ms",
       joined(joined(settled, paced(500 * kMs, 1)), paced(570 * kMs, 10)), true, 1},
      {"the server stalled three times in silence",
       joined(joined(joined(settled, server_stalled(500 * kMs)), server_stalled(1000 * kMs)),
              server_stalled(1500 * kMs)),
       false, 0},
      // Ctrl-Z: the clock stands still for a second while the device plays
      // the silence on.
      {"the clock held",
       joined(joined(settled, std::vector<Nanos>(50, 500 * kMs)), paced(500 * kMs, 20)), true, 0},
      // SIGSTOP of the whole process for 2 s, then the clock held back to
      // where it stood.
      {"the process stopped", joined(joined(settled, {2500 * kMs}), paced(500 * kMs, 20)), true, 0},
      // A slow program's wake 180 ms late holds the clock back by as much,
      // and a held clock stands still: neither is a burst the device holds,
      // and the stalls after them are gaps still.
      {"the clock held back, then the server stalled three times",
       joined(joined(joined(joined(settled, paced(300 * kMs, 10)), server_stalled(500 * kMs)),
                     server_stalled(1000 * kMs)),
              server_stalled(1500 * kMs)),
       true, 3},
      {"the clock held, then the server stalled three times",
       joined(joined(joined(joined(settled, std::vector<Nanos>(10, 500 * kMs)),
                            server_stalled(500 * kMs)),
                     server_stalled(1000 * kMs)),
              server_stalled(1500 * kMs)),
       true, 3},
      // A server that asks for a quantum of five buffers at once.
      {"bursts of a quantum",
       [&] {
         std::vector<Nanos> at = settled;
         for (int q = 0; q < 40; ++q) {
           for (int i = 0; i < 5; ++i) at.push_back(500 * kMs + q * 5 * kBuffer);
         }
         return at;
       }(),
       true, 0},
  };
  for (const Case& c : cases) {
    host::DeviceFeed feed(kRate, kFrames, {});
    if (c.sounding) feed.Hand({0, kDivisor});
    Feed(feed, c.callbacks);
    EXPECT_EQ(feed.Dropouts(), c.dropouts) << c.what;
  }
}

// An idle server that asks a new stream for nothing for two seconds after
// its first buffers: the tones the program played meanwhile were due and
// never heard, a gap; with none played, there was nothing to hear.
TEST(DeviceFeed, AStallAtTheStartIsAGapOnlyIfATonePassedInIt) {
  for (const bool played : {true, false}) {
    host::DeviceFeed feed(kRate, kFrames, {});
    Feed(feed, {0, 0});
    if (played) {
      feed.Hand({1000 * kMs, kDivisor});
      feed.Hand({1100 * kMs, 0});
    }
    Feed(feed, paced(2000 * kMs, 20));
    EXPECT_EQ(feed.Dropouts(), played ? 1u : 0u) << played;
  }
}

// A device's callbacks, each a buffer long, at the times given: at pace
// once they come as fast as the frames play, for a while (the sound check
// waits for it).
TEST(DeviceFeed, ADeviceIsAtItsPaceOnlyOnceItTakesFramesAsTheyPlay) {
  struct Case {
    const char* what;
    std::vector<Nanos> callbacks;
    bool at_pace;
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
    Feed(feed, c.callbacks);
    EXPECT_EQ(feed.AtItsPace(), c.at_pace) << c.what;
  }
}

}  // namespace

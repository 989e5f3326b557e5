// The audio callback's path never allocates or frees: the global operator new
// and delete are replaced here by ones that count while a scope asks them to.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <new>
#include <thread>
#include <vector>

#include "platform/host/audio/device_feed.h"
#include "platform/host/audio/tone_synth.h"
#include "platform/host/audio/wav_file.h"
#include "platform/host/sound_card/sdl_speaker.h"
#include "platform/machine/speaker.h"
#include "tests/run_tonalux.h"
#include "tests/sdl_disk_device.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> counted{0};

// Takes no pointer: g++ under the sanitizers warns falsely that a fresh
// allocation's pointer may be uninitialised.
void Count() {
  if (counting.load(std::memory_order_relaxed)) counted.fetch_add(1, std::memory_order_relaxed);
}

void* Allocate(std::size_t size) {
  void* pointer = std::malloc(size == 0 ? 1 : size);
  if (pointer == nullptr) throw std::bad_alloc();
  Count();
  return pointer;
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  const auto alignment = std::max(std::size_t(align), sizeof(void*));
  void* pointer = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (pointer == nullptr) throw std::bad_alloc();
  Count();
  return pointer;
}

void Free(void* pointer) {
  if (pointer != nullptr) Count();
  std::free(pointer);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  return AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return AllocateAligned(size, align);
}
void operator delete(void* pointer) noexcept { Free(pointer); }
void operator delete[](void* pointer) noexcept { Free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Free(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { Free(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { Free(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { Free(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { Free(pointer); }

namespace {

// Allocations and frees on any thread are counted while one of these lives.
class Counted {
 public:
  Counted() { counting.store(true); }
  ~Counted() { counting.store(false); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
};

constexpr std::size_t kBufferFrames = 192;

// The falling sweep, each tone stopped shortly before the next, then the
// rising one, tone after tone: every step changes the count of harmonics.
std::vector<machine::SpeakerEvent> Sweeps() {
  std::vector<machine::SpeakerEvent> events;
  machine::Nanos at = 10 * machine::kNanosPerMs;
  for (std::uint32_t hz = 79; hz >= 19; --hz) {
    events.push_back({at, machine::kTimerHz / hz});
    events.push_back({at + 20 * machine::kNanosPerMs, 0});
    at += 25 * machine::kNanosPerMs;
  }
  for (std::uint32_t hz = 24; hz <= 2000; hz += 8) {
    events.push_back({at, machine::kTimerHz / hz});
    at += 5 * machine::kNanosPerMs;
  }
  events.push_back({at, 0});
  return events;
}

std::vector<host::SampleEvent> Placed(const std::vector<machine::SpeakerEvent>& events,
                                      double rate) {
  std::vector<host::SampleEvent> placed;
  for (const auto& e : events)
    placed.push_back({std::llround(double(e.at) * rate / 1e9), e.divisor});
  return placed;
}

TEST(RealTimeAudio, SweepsRenderWithoutAllocatingOrFreeingAndSoundAsOffline) {
  for (const double rate : {44100.0, 48000.0, 96000.0}) {
    std::vector<host::SampleEvent> events = Placed(Sweeps(), rate);
    const auto frames = std::size_t(events.back().sample) + kBufferFrames * 4;
    std::vector<float> offline(frames * 2);
    host::ToneSynth(rate, {}).Render(offline, 0, events);

    // As the speaker does it: each event's wave prepared and the event handed
    // over a buffer before the one it falls in (old waves are freed then, on
    // this thread), and rendered a device buffer at a time.
    host::ToneSynth synth(rate, {});
    std::vector<float> live(frames * 2);
    std::size_t handed = 0, applied = 0;
    long during_rendering = 0;
    for (std::size_t first = 0; first < frames; first += kBufferFrames) {
      const auto ahead = std::int64_t(first + 2 * kBufferFrames);
      for (; handed < events.size() && events[handed].sample < ahead; ++handed) {
        synth.Waves().Prepare(events[handed].divisor);
        events[handed].handed = synth.Waves().Handed(events[handed].divisor);
      }
      std::size_t due = applied;
      while (due < handed && events[due].sample < std::int64_t(first + kBufferFrames)) ++due;
      const std::span buffer(live.data() + 2 * first, 2 * std::min(kBufferFrames, frames - first));
      const std::span taken(events.data() + applied, due - applied);
      counted = 0;
      {
        const Counted scope;
        synth.RenderPrepared(buffer, std::int64_t(first), taken);
      }
      during_rendering += counted;
      applied = due;
    }
    EXPECT_EQ(during_rendering, 0) << rate << " Hz: allocations and frees while rendering";
    EXPECT_EQ(applied, events.size());
    ASSERT_TRUE(live == offline) << rate << " Hz";
    // Waves no longer sounding were freed as the sweeps went: the few kept and
    // those in use remain, at most 64 KiB each.
    EXPECT_LE(synth.Waves().Bytes(), std::size_t(10 * 65536 + 160)) << rate << " Hz";

    // A wave nobody prepared is not built there: the tone is silent instead.
    host::ToneSynth unprepared(rate, {});
    std::vector<float> buffer(2 * kBufferFrames);
    counted = 0;
    {
      const Counted scope;
      const host::SampleEvent at_once{0, events.front().divisor};
      unprepared.RenderPrepared(buffer, 0, std::span(&at_once, 1));
    }
    EXPECT_EQ(counted, 0);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](float v) { return v == 0.0f; }));
  }
}

TEST(RealTimeAudio, TheCallbacksWorkNeverAllocatesOrFreesWhateverTheHandingThreadDoes) {
  // The host's clock runs with the device's frames; events are handed a
  // buffer before their time, late, or all before the device takes any.
  enum class Handing { Ahead, Late, AllBeforeTheFirstBuffer };
  const struct {
    const char* what;
    Handing handing;
  } kCases[] = {{"ahead", Handing::Ahead},
                {"20 ms late", Handing::Late},
                {"all before the device takes any", Handing::AllBeforeTheFirstBuffer}};
  constexpr int kRate = 48000;
  std::vector<machine::SpeakerEvent> events = Sweeps();
  // Beyond what the queue holds, a flutter of tone and silence before the sweeps.
  for (int i = 0; i < 5000; ++i) {
    events.insert(events.begin(),
                  {machine::Nanos(5000 - i) * 1000, i % 2 == 0 ? machine::kTimerHz / 440 : 0});
  }
  const machine::Nanos late = 20 * machine::kNanosPerMs;
  for (const auto& c : kCases) {
    host::DeviceFeed feed(kRate, int(kBufferFrames), {});
    std::vector<float> buffer(2 * kBufferFrames);
    std::size_t handed = 0;
    if (c.handing == Handing::AllBeforeTheFirstBuffer) {
      for (; handed < events.size(); ++handed) feed.Hand(events[handed]);
    }
    long during_callbacks = 0;
    std::int64_t sounding = 0;
    const machine::Nanos end = events.back().at + late + 100 * machine::kNanosPerMs;
    for (std::int64_t first = 0;; first += std::int64_t(kBufferFrames)) {
      const machine::Nanos now = first * 1'000'000'000 / kRate;
      if (now > end) break;
      const machine::Nanos until =
          c.handing == Handing::Ahead ? now + 2 * machine::kNanosPerMs : now - late;
      for (; handed < events.size() && events[handed].at <= until; ++handed) {
        feed.Hand(events[handed]);
      }
      counted = 0;
      {
        const Counted scope;
        feed.Fill(buffer, std::chrono::nanoseconds(now));
      }
      during_callbacks += counted;
      for (const float v : buffer) sounding += v != 0.0f;
    }
    EXPECT_EQ(during_callbacks, 0) << c.what << ": allocations and frees in the callback";
    if (c.handing == Handing::AllBeforeTheFirstBuffer) {
      // Most merged into the last, which is silence.
      EXPECT_GT(feed.MergedEvents(), 0u) << c.what;
    } else {
      EXPECT_EQ(feed.MergedEvents(), 0u) << c.what;
      EXPECT_GT(sounding, std::int64_t(kRate)) << c.what << ": the sweeps were not heard";
    }
  }
}

using testing_audio::StillClock;
using testing_audio::WaitForFrames;

TEST(RealTimeAudio, TheCallbackPlaysSweepsWithoutAllocatingOrFreeing) {
  const testing_cli::TempFolder folder;
  const std::string path = folder.File("disk.raw");
  const testing_audio::DiskDriver disk(path);
  long during_playing = 0;
  std::int64_t frames = 0;
  {
    auto opened = host::SdlSpeaker::Open({}, StillClock{}, host::SdlSpeaker::Start::Paused);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<host::SdlSpeaker>>(opened))
        << std::get<std::string>(opened);
    auto& speaker = *std::get<std::unique_ptr<host::SdlSpeaker>>(opened);
    const std::vector<machine::SpeakerEvent> events = Sweeps();
    // All are queued before the first buffer, so all are placed by one mapping.
    for (const auto& event : events) speaker.Play(event);
    frames = std::llround(double(events.back().at) * speaker.Rate() / 1e9) +
             std::int64_t(speaker.ConfiguredLatencyMs() * speaker.Rate() / 1000) +
             4 * speaker.BufferFrames();
    counted = 0;
    bool played = false;
    {
      const Counted scope;
      speaker.Resume();
      played = WaitForFrames(speaker, frames);
      during_playing = counted;
    }
    ASSERT_TRUE(played);
  }
  EXPECT_EQ(during_playing, 0) << "allocations and frees while the callback played";

  // The sweeps were heard: the callback found every wave it needed.
  const std::vector<float> stereo = testing_audio::ReadSamples(path);
  ASSERT_GE(stereo.size(), 2 * std::size_t(frames));
  std::int64_t sounding = 0;
  for (const float sample : stereo) sounding += sample != 0.0f;
  EXPECT_GT(sounding, frames);  // most frames of the sweeps, in both channels
}

// A WAV written as the run goes holds what it renders only until it is
// written: minutes of tones going on and off allocate nothing past the first
// two, so its memory does not grow with the run; whether the run waits
// between the changes, as a real-time one does, or never, as a headless one.
TEST(WavStream, MinutesOfSoundAllocateNothingPastTheFirst) {
  class Discarded final : public host::WavOutput {
   public:
    bool Append(std::string_view bytes) override {
      written += bytes.size();
      return true;
    }
    bool CanRewrite() override { return true; }
    bool Rewrite(std::int64_t, std::string_view) override { return true; }
    std::size_t written = 0;
  };
  enum class Waits { BetweenChanges, Never };
  for (const Waits waits : {Waits::BetweenChanges, Waits::Never}) {
    SCOPED_TRACE(waits == Waits::Never ? "never waits" : "waits between changes");
    Discarded file;
    host::WavStream stream({}, file);
    ASSERT_TRUE(stream.Begin());
    constexpr machine::Nanos kMinute = 60'000 * machine::kNanosPerMs;
    const std::uint32_t divisors[] = {machine::kTimerHz / 1000, machine::kTimerHz / 250};
    const auto play_until = [&](machine::Nanos& at, machine::Nanos until) {
      for (int step = 0; at < until; ++step, at += 250 * machine::kNanosPerMs) {
        if (waits == Waits::BetweenChanges) stream.Reach(at);
        stream.Play({at, step % 3 == 2 ? 0 : divisors[step % 2]});
      }
    };
    machine::Nanos at = 0;
    play_until(at, 2 * kMinute);
    long after_the_first = 0;
    {
      counted = 0;
      const Counted scope;
      play_until(at, 12 * kMinute);
      after_the_first = counted;
    }
    ASSERT_TRUE(stream.Finish(at));
    EXPECT_EQ(after_the_first, 0) << "allocations and frees while streaming";
    EXPECT_EQ(stream.EventsHeld(), 0u);
    EXPECT_EQ(file.written, host::kWavHeaderBytes + std::size_t(host::RenderedFrames(at)) * 4);
  }
}

}  // namespace

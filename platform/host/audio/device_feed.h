// What a sound card's callback does, apart from the card: events handed over
// by the program's thread are placed by a sample counter behind a small fixed
// delay, so the latency is constant and no step is stretched or shortened,
// and rendered a buffer at a time. The callback's side never allocates,
// frees, builds a wave, takes a lock or makes a system call.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/host/audio/latest_value.h"
#include "platform/host/audio/spsc_queue.h"
#include "platform/host/audio/tone_synth.h"
#include "platform/machine/machine.h"

namespace host {

class DeviceFeed {
 public:
  // The device's rate and the frames of its buffer.
  DeviceFeed(int rate, int buffer_frames, const AudioSettings& settings);

  // Events wait this much beyond one buffer, for the jitter of the program's thread.
  static constexpr double kJitterMarginMs = 1.0;

  // The program's thread: an event timed on the host's clock. Its wave is
  // built here, before the callback can take it.
  void Hand(const machine::SpeakerEvent& event);
  // The same, the tone in that ear from the event on.
  void Hand(const machine::SpeakerEvent& event, Ear ear);
  // The same, the tone in that voice from the event on.
  void Hand(const machine::SpeakerEvent& event, const ToneVoice& voice);
  // The program's thread: events that were merged into a later one because
  // the callback took none for a while: the speaker played the state they
  // led to, not each of them.
  std::uint64_t MergedEvents() const;

  // The callback: the next buffer, float frames of two channels, at `now` on
  // the host's clock.
  void Fill(std::span<float> stereo, std::chrono::nanoseconds now);

  // Any thread.
  int Rate() const { return rate_; }
  int BufferFrames() const { return buffer_frames_; }
  // The frames rendered so far.
  std::int64_t FramesRendered() const { return frames_rendered_.load(std::memory_order_acquire); }
  // From an event to its first sample leaving for the device: the fixed delay
  // plus the buffer the device holds.
  double ConfiguredLatencyMs() const;
  // As measured: from the last event's timestamp to the moment its first
  // sample left for the device, the end of the device's buffer ahead of it;
  // none until an event has fallen due in a buffer.
  std::optional<double> MeasuredLatencyMs() const;
  // The same, with what lies ahead of the buffer being filled as the caller
  // knows it (a PipeWire graph's quantum), in place of the device's buffer.
  std::optional<double> MeasuredLatencyMs(std::chrono::nanoseconds ahead) const;
  // Whether the device takes frames at its own pace: over the last
  // kPaceWindowMs of the host's clock it took them as fast as they play,
  // within its jitter. A server that renders far ahead and has not yet asked
  // for the stream's frames, or one that asks for a burst to fill up, is not.
  bool AtItsPace() const { return at_its_pace_.load(std::memory_order_relaxed); }
  // Times the device asked for frames later than what it held lasted while a
  // tone sounded: each time the output ran dry and the listener heard a gap,
  // however long, as far as the callbacks' times tell. Silence the program
  // holds on purpose (its clock held, or held back after a stop) is none.
  std::uint64_t Dropouts() const { return dropouts_.load(std::memory_order_relaxed); }
  // Where each of the first kKeptGapTimes gaps was heard, on the host's clock.
  std::vector<machine::Nanos> GapTimes() const;
  static constexpr std::size_t kKeptGapTimes = 64;

 private:
  // Events taken from the queue and waiting for their buffer: room for all the
  // queue holds, made at the start, so the callback never grows it.
  static constexpr std::size_t kPendingEvents = 4096;
  // An event with its number from the waves' Handed.
  struct Handover {
    machine::SpeakerEvent event;
    std::uint64_t handed = 0;
    std::optional<ToneVoice> voice;
  };

  void HandOver(const machine::SpeakerEvent& event, std::optional<ToneVoice> voice);
  std::chrono::nanoseconds DurationOf(double frames) const;
  void FollowTheDevicesClock(double now_ns);
  bool Settling() const;
  void CountGap(double seen_at_ns);
  void CountGapIfATonePassedUnplayed();
  void NoteWhatTheDeviceTakesAtOnce(double now_ns, std::int64_t frames);
  void JudgeThePace(double now_ns);
  void TakeHandedEvents();

  const int rate_;
  const int buffer_frames_;
  const double delay_samples_;
  ToneSynth synth_;
  // The program's thread's: the settings' shape, and the one tones now take.
  const ToneShape settings_shape_;
  ToneShape handing_shape_;
  SpscQueue<Handover, kPendingEvents> queue_;
  // Where events wait once the queue is full (the device stalled): the latest
  // only, the ones it replaced counted as merged. While one waits there, later
  // events follow it there, so that none overtakes an older one.
  LatestValue<Handover> overflow_;
  std::uint64_t merged_ = 0;  // the program's thread's count
  // The callback's count: events taken behind a later one, which the state
  // they lead to has passed (the queue filled again while it took the last).
  std::atomic<std::uint64_t> overtaken_{0};

  // The callback's own. The vectors keep the room made at the start.
  std::int64_t rendered_ = 0;
  std::uint64_t last_handed_ = 0;
  bool mapped_ = false;
  double offset_ = 0;      // sample counter minus host time in samples
  double drift_ = 0;       // change of the offset per callback
  bool off_time_ = false;  // a gap was counted, and the callbacks are not back on time
  // Where on the clock the last gap was counted, until the clock goes back
  // before it.
  std::optional<double> gap_seen_at_ns_;
  // A dry spell seen while nothing sounded, until the events taken after it
  // tell whether a tone fell due in it.
  std::optional<double> dry_unheard_at_ns_;
  std::array<std::atomic<machine::Nanos>, kKeptGapTimes> gap_times_{};
  std::atomic<std::size_t> gap_times_kept_{0};
  // The frames the device took within one on-time window, and the most yet.
  double burst_from_ns_ = 0;
  std::int64_t burst_frames_ = 0;
  std::int64_t most_taken_at_once_ = 0;
  std::atomic<std::uint64_t> dropouts_{0};
  std::vector<SampleEvent> pending_;
  std::vector<machine::Nanos> pending_at_;
  // Where the pace is judged from: a callback's time and the frames before it.
  double pace_from_ns_ = 0;
  std::int64_t pace_from_frames_ = -1;
  std::atomic<bool> at_its_pace_{false};
  // From the last event's timestamp to its first sample's place in the
  // buffer being filled, played once what lies ahead of that buffer has.
  std::atomic<double> last_to_buffer_ms_{kNotMeasured};
  static constexpr double kNotMeasured = -1;
  std::atomic<std::int64_t> frames_rendered_{0};
  static_assert(std::atomic<double>::is_always_lock_free);
  static_assert(std::atomic<std::int64_t>::is_always_lock_free);
  static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
};

}  // namespace host

// Placing handed events on the device's sample counter and rendering them.
#include "platform/host/audio/device_feed.h"

#include <algorithm>
#include <cmath>

#include "platform/host/audio/lateness.h"

namespace host {

namespace {

// The mapping from the host's clock to the sample counter follows the sound
// card's own clock through a second-order loop: the offset is corrected a
// little at each callback, so the drift is taken up without a gap or a jump,
// and the drift rate itself is learned, so no lag builds up behind it.
constexpr double kOffsetGain = 0.05;
constexpr double kDriftGain = 0.0005;
// A device's first callbacks fill its buffer and the server's at once, and the
// offset they give is not the one it keeps: the loop follows them closely until
// the device has taken this much, at least this many buffers, then gently, so
// that no step of a tone played later is stretched while the loop catches up.
constexpr double kSettlingMs = 300.0;
constexpr std::int64_t kSettlingBuffers = 8;
constexpr double kSettlingGain = 0.5;

// The device keeps time by the frames it takes, what it holds ahead: a
// callback later than that clock by more than it holds (one buffer, or the
// most the device took at once, as a server that asks for a quantum in a
// burst of buffers does) found it dry, and the listener heard a gap, however
// long, if a tone was sounding. The callbacks are on time again once within
// half a buffer of the clock.
constexpr double kOnTimeBuffers = 0.5;

// The device is at its own pace once it has taken frames as fast as they play
// for this long, give or take what a callback's jitter and the device's
// buffer hold.
constexpr double kPaceWindowMs = 250.0;
constexpr double kPaceSlackBuffers = 2.0;
constexpr double kPaceSlackMs = 5.0;

}  // namespace

DeviceFeed::DeviceFeed(int rate, int buffer_frames, const AudioSettings& settings)
    : rate_(rate),
      buffer_frames_(buffer_frames),
      delay_samples_(buffer_frames + kJitterMarginMs * rate / 1000.0),
      synth_(rate, settings),
      settings_shape_(settings.shape),
      handing_shape_(settings.shape) {
  pending_.reserve(kPendingEvents);
  pending_at_.reserve(kPendingEvents);
}

void DeviceFeed::Hand(const machine::SpeakerEvent& event) { HandOver(event, std::nullopt); }

void DeviceFeed::Hand(const machine::SpeakerEvent& event, Ear ear) {
  HandOver(event, ToneVoice{ear});
}

void DeviceFeed::Hand(const machine::SpeakerEvent& event, const ToneVoice& voice) {
  HandOver(event, voice);
}

void DeviceFeed::HandOver(const machine::SpeakerEvent& event, std::optional<ToneVoice> voice) {
  WaveTables& waves = synth_.Waves();
  // The wave a voice asks for lasts, as its ear does, until the next voice.
  if (voice) handing_shape_ = voice->shape.value_or(settings_shape_);
  waves.Prepare(event.divisor, handing_shape_);
  const Handover handover{event, waves.Handed(event.divisor, handing_shape_), voice};
  if (!overflow_.Waiting() && queue_.Push(handover)) return;
  if (overflow_.Put(handover)) ++merged_;
}

std::vector<machine::Nanos> DeviceFeed::GapTimes() const {
  std::vector<machine::Nanos> times;
  const std::size_t kept = gap_times_kept_.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < kept; ++i) {
    times.push_back(gap_times_[i].load(std::memory_order_relaxed));
  }
  return times;
}

std::optional<double> DeviceFeed::MeasuredLatencyMs() const {
  return MeasuredLatencyMs(DurationOf(buffer_frames_));
}

std::optional<double> DeviceFeed::MeasuredLatencyMs(std::chrono::nanoseconds ahead) const {
  const double to_buffer = last_to_buffer_ms_.load(std::memory_order_relaxed);
  if (to_buffer == kNotMeasured) return std::nullopt;
  return to_buffer + std::chrono::duration<double, std::milli>(ahead).count();
}

void DeviceFeed::JudgeThePace(double now_ns) {
  const double slack = kPaceSlackBuffers * buffer_frames_ + kPaceSlackMs * rate_ / 1000;
  const double played = (now_ns - pace_from_ns_) * rate_ / 1e9;
  const double taken = double(rendered_ - pace_from_frames_);
  if (pace_from_frames_ < 0 || std::abs(taken - played) > slack) {
    pace_from_ns_ = now_ns;
    pace_from_frames_ = rendered_;
    at_its_pace_.store(false, std::memory_order_relaxed);
  } else if (played >= kPaceWindowMs * rate_ / 1000) {
    // Judged again over the next window, so that the drift between the
    // device's clock and the host's never adds up to a miss.
    pace_from_ns_ = now_ns;
    pace_from_frames_ = rendered_;
    at_its_pace_.store(true, std::memory_order_relaxed);
  }
}

std::uint64_t DeviceFeed::MergedEvents() const {
  return merged_ + overtaken_.load(std::memory_order_relaxed);
}

double DeviceFeed::ConfiguredLatencyMs() const {
  return (delay_samples_ + buffer_frames_) * 1000.0 / rate_;
}

std::chrono::nanoseconds DeviceFeed::DurationOf(double frames) const {
  return std::chrono::nanoseconds(std::llround(frames * 1e9 / rate_));
}

void DeviceFeed::FollowTheDevicesClock(double now_ns) {
  const double measured = double(rendered_) - now_ns * rate_ / 1e9;
  if (!mapped_) {
    offset_ = measured;
    mapped_ = true;
    return;
  }
  // The clock reads earlier than where a gap was seen: the program held it
  // back across a stop of the whole process, and the silence was its own.
  if (gap_seen_at_ns_ && now_ns < *gap_seen_at_ns_) {
    gap_seen_at_ns_.reset();
    dropouts_.fetch_sub(1, std::memory_order_relaxed);
    if (dropouts_.load(std::memory_order_relaxed) < kKeptGapTimes) {
      gap_times_kept_.store(dropouts_.load(std::memory_order_relaxed), std::memory_order_release);
    }
  }
  const double error = measured - (offset_ + drift_);
  const bool settling = Settling();
  const double held = std::max<double>(buffer_frames_, most_taken_at_once_);
  const Lateness dry = error < 0 ? JudgeLateness(DurationOf(-error - held)) : Lateness::OnTime;
  const Lateness ahead = error > 0 ? JudgeLateness(DurationOf(error)) : Lateness::OnTime;
  // Counted once while off time. The first buffers, which fill the device's
  // at once and come unevenly, count only a stall (an idle server that asks
  // a new stream for nothing for a while). A dry spell while nothing sounds
  // is a gap only if a tone fell due in it, as its events show once taken.
  const bool dry_counts = settling ? dry == Lateness::Stalled : dry != Lateness::OnTime;
  if (!off_time_ && dry_counts) {
    if (synth_.Sounding()) {
      CountGap(now_ns);
    } else {
      dry_unheard_at_ns_ = now_ns;
    }
  } else if (off_time_ && std::abs(error) < kOnTimeBuffers * buffer_frames_) {
    off_time_ = false;
  }
  // A stall of the device, or of the clock (held, or the process stopped),
  // is no drift: the loop would take it up over seconds, placing the events
  // meanwhile that late, so the mapping starts again from the frames.
  if (dry == Lateness::Stalled || ahead == Lateness::Stalled) {
    offset_ = measured;
    off_time_ = false;
    return;
  }
  offset_ += settling ? kSettlingGain * error : drift_ + kOffsetGain * error;
  if (!settling) drift_ += kDriftGain * error;
}

void DeviceFeed::CountGap(double seen_at_ns) {
  off_time_ = true;
  gap_seen_at_ns_ = seen_at_ns;
  const std::uint64_t before = dropouts_.fetch_add(1, std::memory_order_relaxed);
  if (before < kKeptGapTimes) {
    gap_times_[before].store(machine::Nanos(seen_at_ns), std::memory_order_relaxed);
    gap_times_kept_.store(before + 1, std::memory_order_release);
  }
}

void DeviceFeed::CountGapIfATonePassedUnplayed() {
  if (!dry_unheard_at_ns_) return;
  const double seen_at = *dry_unheard_at_ns_;
  dry_unheard_at_ns_.reset();
  if (off_time_) return;
  for (const SampleEvent& event : pending_) {
    if (event.sample >= rendered_) break;
    if (event.divisor != 0) {
      CountGap(seen_at);
      return;
    }
  }
}

bool DeviceFeed::Settling() const {
  return rendered_ < std::max<std::int64_t>(std::int64_t(kSettlingMs * rate_ / 1000),
                                            kSettlingBuffers * buffer_frames_);
}

void DeviceFeed::NoteWhatTheDeviceTakesAtOnce(double now_ns, std::int64_t frames) {
  const double since_ns = now_ns - burst_from_ns_;
  if (since_ns >= 0 &&
      JudgeLateness(std::chrono::nanoseconds(std::llround(since_ns))) == Lateness::OnTime) {
    burst_frames_ += frames;
    return;
  }
  // What the device took at once is what it holds only if it played that
  // out before it asked again. A clock held (its callbacks all at one time)
  // or held back (its times earlier than the window's) is no burst, nor are
  // the bursts that fill the device at the start or refill it after a gap.
  const bool played_out =
      since_ns >= 0 &&
      JudgeLateness(DurationOf(double(burst_frames_)) -
                    std::chrono::nanoseconds(std::llround(since_ns))) == Lateness::OnTime;
  if (played_out && !Settling() && !off_time_) {
    most_taken_at_once_ = std::max(most_taken_at_once_, burst_frames_);
  }
  burst_from_ns_ = now_ns;
  burst_frames_ = frames;
}

void DeviceFeed::TakeHandedEvents() {
  // Past the room made at the start, events wait in the queue. The one beside
  // it is newer than all the queue holds once the queue is empty.
  while (pending_.size() < kPendingEvents) {
    auto handover = queue_.Pop();
    if (!handover) handover = overflow_.Take();
    if (!handover) break;
    if (handover->handed <= last_handed_) {
      overtaken_.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    last_handed_ = handover->handed;
    const machine::SpeakerEvent& event = handover->event;
    pending_.push_back({std::llround(double(event.at) * rate_ / 1e9 + offset_ + delay_samples_),
                        event.divisor, handover->handed, handover->voice});
    pending_at_.push_back(event.at);
  }
}

void DeviceFeed::Fill(std::span<float> stereo, std::chrono::nanoseconds now) {
  const auto frames = std::int64_t(stereo.size() / 2);
  const double now_ns = double(now.count());
  FollowTheDevicesClock(now_ns);
  NoteWhatTheDeviceTakesAtOnce(now_ns, frames);
  JudgeThePace(now_ns);
  TakeHandedEvents();
  CountGapIfATonePassedUnplayed();
  std::size_t due = 0;
  while (due < pending_.size() && pending_[due].sample < rendered_ + frames) ++due;
  if (due > 0) {
    // Where the sample's place lies on the host's clock by the device's own
    // clock, as the mapping follows it, not by this callback's time: a
    // callback the system woke late finds less ahead of its buffer, and its
    // sound plays no later for it.
    const double placed_ns =
        (double(std::max(pending_[due - 1].sample, rendered_)) - offset_) * 1e9 / rate_;
    last_to_buffer_ms_.store((placed_ns - double(pending_at_[due - 1])) / 1e6,
                             std::memory_order_relaxed);
  }
  synth_.RenderPrepared(stereo, rendered_, std::span(pending_.data(), due));
  pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(due));
  pending_at_.erase(pending_at_.begin(), pending_at_.begin() + std::ptrdiff_t(due));
  rendered_ += frames;
  frames_rendered_.store(rendered_, std::memory_order_release);
}

}  // namespace host

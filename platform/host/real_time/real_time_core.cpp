// The real-clock core: waits, presenting, the speaker's fan-out and pauses.
#include "platform/host/real_time/real_time_core.h"

#include <algorithm>

namespace host {

using machine::Nanos;

namespace {

// Looking at the clock costs a browser more than a bus cycle (0.6 us in
// chromium), and a copy reads 64000 times: between the reads that look, at the
// first after the program waited and every 16th, the others go at the bus's
// pace, which every host outruns.
constexpr int kReadsPerClockLook = 16;

}  // namespace

Nanos RealTimeCore::BusCycle() {
  frontend_.BusCycle(*this);
  last_read_ += machine::kPortReadTime;
  if (reads_unclocked_ == 0) last_read_ = std::max(last_read_, clock_.ReadNs() - lateness_);
  reads_unclocked_ = (reads_unclocked_ + 1) % kReadsPerClockLook;
  return last_read_;
}

void RealTimeCore::Wait(Nanos duration) {
  // A wait that follows the last one short of a stall starts where that one
  // was due to end: the host's lateness in waking is not added to the
  // program's time, and the waits after a late wake fall due at once.
  Nanos start = Now();
  if (last_deadline_ &&
      JudgeLateness(std::chrono::nanoseconds(start - *last_deadline_)) != Lateness::Stalled) {
    start = *last_deadline_;
  }
  const Nanos deadline = start + duration;
  WaitUntil(deadline);
  last_deadline_ = deadline;
}

void RealTimeCore::WaitUntil(Nanos deadline) {
  lateness_ = 0;
  reads_unclocked_ = 0;
  waiting_until_ = deadline;
  for (;;) {
    frontend_.Poll(*this);
    const Nanos now = clock_.ReadNs();
    if (now >= deadline) {
      // A wake short of a stall is absorbed; a stall is held, as a stop is,
      // so the program goes on from its deadline either way.
      if (JudgeLateness(std::chrono::nanoseconds(now - deadline)) == Lateness::Stalled) {
        clock_.HoldFrom(deadline);
      } else {
        lateness_ = now - deadline;
      }
      waiting_until_.reset();
      // Looked at on the program's clock, as the keys that came with the wake.
      PresentIfDue(Now());
      return;
    }
    PresentIfDue(now);
    Await(std::min(deadline, NextPresent()));
  }
}

void RealTimeCore::WaitForKey() {
  last_deadline_.reset();
  lateness_ = 0;
  reads_unclocked_ = 0;
  for (;;) {
    frontend_.Poll(*this);
    PresentIfDue(clock_.ReadNs());
    if (!machine::Pc().keyboard.Empty()) return;
    Await(NextPresent());
  }
}

void RealTimeCore::Await(Nanos deadline) {
  // The sinks that render catch up while the program has nothing to do.
  sinks_.Reach(clock_.ReadNs());
  frontend_.Await(deadline);
}

void RealTimeCore::SpeakerChanged(const machine::SpeakerEvent& event) {
  tones_.push_back(event);
  sinks_.Play(event);
}

Nanos RealTimeCore::KeyTime() {
  const Nanos now = Now();
  // A key that comes with a wake, however late, reaches the program before
  // the wait ends on its clock, which goes on from the deadline, and so
  // before what it does then: the stop of a sweep it ends is later than the
  // key.
  if (waiting_until_ && now >= *waiting_until_) return *waiting_until_ - 1;
  return now;
}

void RealTimeCore::Type(machine::PcKey key, std::optional<Nanos> stamp) {
  // Only the keys the record may name are kept, so that memory stays the
  // same whatever is typed. A key's own stamp, from before it was handed
  // on, is never later than the moment it reaches the program.
  const Nanos at = stamp ? std::min(*stamp, KeyTime()) : KeyTime();
  const std::optional<Nanos> sweep_seen = watch_.SweepSeen();
  if (sweep_seen && at > *sweep_seen) {
    if (!key_in_sweep_) key_in_sweep_ = at;
  } else {
    key_before_sweep_ = at;
  }
  machine::Pc().keyboard.Type(key);
}

std::vector<Nanos> RealTimeCore::KeyTimes() const {
  std::vector<Nanos> times;
  for (const auto& at : {key_before_sweep_, key_in_sweep_}) {
    if (at) times.push_back(*at);
  }
  std::sort(times.begin(), times.end());
  return times;
}

void RealTimeCore::Break() { machine::Pc().keyboard.Break(); }

void RealTimeCore::Pause() {
  if (Paused()) return;
  playing_at_pause_ = sinks_.Playing();
  if (playing_at_pause_ != 0) SpeakerChanged({Now(), 0});
  clock_.Hold();
}

void RealTimeCore::Resume() {
  if (!Paused()) return;
  clock_.Release();
  if (playing_at_pause_ != 0) SpeakerChanged({Now(), playing_at_pause_});
  playing_at_pause_ = 0;
}

void RealTimeCore::HoldFromLastDeadline() {
  if (Paused() || !last_deadline_) return;
  clock_.HoldFrom(*last_deadline_);
}

void RealTimeCore::Redraw() {
  drawn_once_ = false;
  last_present_ = -machine::kFramePeriod;
}

Nanos RealTimeCore::NextPresent() const {
  return frame_dirty_ ? last_present_ + machine::kFramePeriod : kNoDeadline;
}

void RealTimeCore::PresentIfDue(Nanos at) {
  const Screen frame = CaptureScreen(at);
  frame_dirty_ = !drawn_once_ || !SameDisplay(frame, last_frame_);
  // Once a frame on the host's clock: the program's lags it while it catches
  // up after a late wake, and would present at every step meanwhile.
  const Nanos now = clock_.ReadNs();
  if (!frame_dirty_ || now < last_present_ + machine::kFramePeriod) return;
  frontend_.Present(frame);
  watch_.Look(frame);
  last_frame_ = frame;
  drawn_once_ = true;
  frame_dirty_ = false;
  last_present_ = now;
}

RunRecord RealTimeCore::Record(std::chrono::system_clock::time_point ended,
                               std::optional<int> exit_code) const {
  RunRecord record{
      ended,         exit_code,        watch_.Shown(),        tones_,           KeyTimes(),
      sinks_.Rate(), sinks_.Latency(), sinks_.MergedEvents(), sinks_.Dropouts()};
  record.dropout_times = sinks_.DropoutTimes();
  record.setup_at_start = setup_at_start_;
  record.setup_at_end = sinks_.Setup();
  return record;
}

}  // namespace host

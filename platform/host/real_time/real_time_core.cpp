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
  if (reads_unclocked_ == 0) last_read_ = std::max(last_read_, clock_.NowNs() - lateness_);
  reads_unclocked_ = (reads_unclocked_ + 1) % kReadsPerClockLook;
  return last_read_;
}

void RealTimeCore::Wait(Nanos duration) {
  // A wait that follows the last one at once starts where that one was due to
  // end: the host's own lateness in waking is not added to the program's time.
  Nanos start = Now();
  if (last_deadline_ && start - *last_deadline_ < kCatchUpWindow) start = *last_deadline_;
  const Nanos deadline = start + duration;
  WaitUntil(deadline);
  last_deadline_ = deadline;
}

void RealTimeCore::WaitUntil(Nanos deadline) {
  lateness_ = 0;
  reads_unclocked_ = 0;
  for (;;) {
    frontend_.Poll(*this);
    const Nanos now = clock_.NowNs();
    PresentIfDue(now);
    if (now >= deadline) {
      if (now - deadline < kCatchUpWindow) lateness_ = now - deadline;
      return;
    }
    Await(std::min(deadline, NextPresent()));
  }
}

void RealTimeCore::WaitForKey() {
  last_deadline_.reset();
  lateness_ = 0;
  reads_unclocked_ = 0;
  for (;;) {
    frontend_.Poll(*this);
    PresentIfDue(clock_.NowNs());
    if (!machine::Pc().keyboard.Empty()) return;
    Await(NextPresent());
  }
}

void RealTimeCore::Await(Nanos deadline) {
  // The sinks that render catch up while the program has nothing to do.
  sinks_.Reach(clock_.NowNs());
  frontend_.Await(deadline);
}

void RealTimeCore::SpeakerChanged(const machine::SpeakerEvent& event) {
  tones_.push_back(event);
  sinks_.Play(event);
}

void RealTimeCore::Type(machine::PcKey key) {
  key_times_.push_back(clock_.NowNs());
  machine::Pc().keyboard.Type(key);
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

void RealTimeCore::Redraw() {
  drawn_once_ = false;
  last_present_ = -machine::kFramePeriod;
}

Nanos RealTimeCore::NextPresent() const {
  return frame_dirty_ ? last_present_ + machine::kFramePeriod : kNoDeadline;
}

void RealTimeCore::PresentIfDue(Nanos now) {
  const Screen frame = CaptureScreen(now);
  frame_dirty_ = !drawn_once_ || !SameDisplay(frame, last_frame_);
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
  return {ended,      exit_code,     watch_.Shown(),   tones_,
          key_times_, sinks_.Rate(), sinks_.Latency(), sinks_.MergedEvents()};
}

}  // namespace host

// The clock of a real-time run: the steady clock since the run began, less
// the time the run was paused, so that a pause holds the program's time as
// it holds its sound.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <utility>

#include "platform/host/audio/speaker_sink.h"
#include "platform/machine/machine.h"

namespace host {

class RunClock {
 public:
  using Steady = std::chrono::steady_clock;

  explicit RunClock(Steady::time_point start = Steady::now()) : start_(start) {}
  // On a clock of the caller's, read as the time since the run began before
  // any pause is taken off: a test's own time, stepped as it likes.
  explicit RunClock(HostClock elapsed) : source_(std::move(elapsed)) {}
  RunClock(const RunClock&) = delete;
  RunClock& operator=(const RunClock&) = delete;

  // Any thread, the audio callback's too: a few atomic loads and the steady
  // clock, which is read through the vDSO without a system call.
  // It is read, not "now": the program's own time is the core's Now, which
  // is this less the lateness the core absorbed.
  std::chrono::nanoseconds Read() const;
  machine::Nanos ReadNs() const { return Read().count(); }

  // From Hold to Release the clock stands still; after it, it goes on from
  // where it stood. The program's thread only.
  void Hold();
  void Release();
  bool Held() const { return held_at_.load() >= 0; }
  // The clock goes back to `at` and on from there, as if it had been held
  // since: for a stop the program learns of only once it is over. The
  // program's thread only; nothing while held or when `at` is not past.
  void HoldFrom(machine::Nanos at);

  // The clock as the sound card reads it; the clock must outlive it.
  HostClock Reader() const {
    return [this] { return Read(); };
  }

 private:
  std::chrono::nanoseconds Elapsed() const { return source_ ? source_() : Steady::now() - start_; }

  Steady::time_point start_;
  HostClock source_;
  std::atomic<std::int64_t> held_for_{0};  // ns the clock was held, in all
  std::atomic<std::int64_t> held_at_{-1};  // while held: the time it shows
  static_assert(std::atomic<std::int64_t>::is_always_lock_free);
};

}  // namespace host

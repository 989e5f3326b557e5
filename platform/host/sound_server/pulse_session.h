// One connection to the PulseAudio server (PipeWire's service too), on a
// libpulse main loop of the caller's thread that never waits past its
// deadline. No server is started on the user's behalf: the one there is, or
// none.
#pragma once

#include <chrono>
#include <string>

#include "platform/host/sound_server/pulse_library.h"

namespace host {

class PulseSession {
 public:
  using Clock = std::chrono::steady_clock;

  // Connected, failed or given up before the constructor returns.
  PulseSession(const PulseLibrary& pa, Clock::time_point deadline);
  ~PulseSession();
  PulseSession(const PulseSession&) = delete;
  PulseSession& operator=(const PulseSession&) = delete;

  bool Ready() const { return ready_; }
  pa_context* Context() const { return context_; }
  // Why it is not ready, in libpulse's words, or that the deadline came first.
  std::string Error() const;

  // Runs the operation to its end: false if it failed or the deadline came first.
  bool Await(pa_operation* operation);
  // Waits a moment without asking anything; false once the deadline has come.
  bool Pause(std::chrono::milliseconds moment);

 private:
  // One turn of the loop, waiting for the server at most until `until`.
  bool Turn(Clock::time_point until);

  const PulseLibrary& pa_;
  Clock::time_point deadline_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool ready_ = false;
  bool timed_out_ = false;
};

}  // namespace host

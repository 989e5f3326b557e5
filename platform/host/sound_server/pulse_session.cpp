// The connection's main loop, turned by hand so that no turn outlasts the deadline.
#include "platform/host/sound_server/pulse_session.h"

#include <algorithm>

namespace host {

// Connects within the constructor by turning the loop until the context is ready, has failed or
// the deadline passes. The same deadline then bounds every Await and Pause, so all questions of a
// session share one allowance of time. Callers check Ready before using Context.
PulseSession::PulseSession(const PulseLibrary& pa, Clock::time_point deadline)
    : pa_(pa), deadline_(deadline) {
  loop_ = pa_.mainloop_new();
  if (loop_ == nullptr) return;
  context_ = pa_.context_new(pa_.mainloop_get_api(loop_), "tonalux");
  if (context_ == nullptr) return;
  if (pa_.context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
  for (;;) {
    const pa_context_state_t state = pa_.context_get_state(context_);
    if (state == PA_CONTEXT_READY) {
      ready_ = true;
      return;
    }
    if (!PA_CONTEXT_IS_GOOD(state)) return;
    if (!Turn(deadline_)) {
      timed_out_ = true;
      return;
    }
  }
}

PulseSession::~PulseSession() {
  if (context_ != nullptr) {
    pa_.context_disconnect(context_);
    pa_.context_unref(context_);
  }
  if (loop_ != nullptr) pa_.mainloop_free(loop_);
}

std::string PulseSession::Error() const {
  if (context_ == nullptr) return "libpulse could not start";
  if (timed_out_) return "no answer in time";
  return pa_.strerror(pa_.context_errno(context_));
}

// Takes over the caller's reference and drops it on every path.
bool PulseSession::Await(pa_operation* operation) {
  if (operation == nullptr) return false;
  bool done = false;
  for (;;) {
    const pa_operation_state_t state = pa_.operation_get_state(operation);
    if (state != PA_OPERATION_RUNNING) {
      done = state == PA_OPERATION_DONE;
      break;
    }
    if (!Turn(deadline_)) {
      // Cancelled so that its callback cannot run later, when the caller's answer on the stack is
      // gone.
      pa_.operation_cancel(operation);
      break;
    }
  }
  pa_.operation_unref(operation);
  return done && PA_CONTEXT_IS_GOOD(pa_.context_get_state(context_));
}

// An event from the server can end the wait early.
bool PulseSession::Pause(std::chrono::milliseconds moment) {
  return Turn(std::min(deadline_, Clock::now() + moment)) && Clock::now() < deadline_;
}

bool PulseSession::Turn(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now());
  if (left.count() <= 0) return false;
  // The time left is passed in microseconds; poll waits no longer than that, and dispatch then
  // runs the callbacks.
  if (pa_.mainloop_prepare(loop_, int(left.count())) < 0) return false;
  if (pa_.mainloop_poll(loop_) < 0) return false;
  return pa_.mainloop_dispatch(loop_) >= 0;
}

}  // namespace host

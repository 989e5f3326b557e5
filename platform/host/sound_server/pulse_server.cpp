// Connecting to the PulseAudio server with libpulse's own main loop, on the
// calling thread, and leaving again.
#include "platform/host/sound_server/pulse_server.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>

#include <cstdlib>
#include <memory>

namespace host {

namespace {

struct MainloopFree {
  void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextUnref {
  void operator()(pa_context* context) const {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};

// A connection to the server, made or failed before the constructor returns.
class Connection {
 public:
  Connection() : loop_(pa_mainloop_new()) {
    if (!loop_) return;
    context_.reset(pa_context_new(pa_mainloop_get_api(loop_.get()), "tonalux"));
    if (!context_) return;
    // No server is started on the user's behalf: the one there is, or none.
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context_.get());
      if (state == PA_CONTEXT_READY) {
        ready_ = true;
        return;
      }
      if (!PA_CONTEXT_IS_GOOD(state)) return;
      if (pa_mainloop_iterate(loop_.get(), 1, nullptr) < 0) return;
    }
  }

  bool Ready() const { return ready_; }
  std::string Error() const {
    if (!context_) return "libpulse could not start";
    return pa_strerror(pa_context_errno(context_.get()));
  }

 private:
  std::unique_ptr<pa_mainloop, MainloopFree> loop_;
  // Declared after the loop: disconnected and freed before it.
  std::unique_ptr<pa_context, ContextUnref> context_;
  bool ready_ = false;
};

}  // namespace

std::optional<std::string> PulseServerUnreachable() {
  const Connection connection;
  if (connection.Ready()) return std::nullopt;
  const char* named = std::getenv("PULSE_SERVER");
  if (named != nullptr && *named != '\0') {
    return "PULSE_SERVER=" + std::string(named) + ": " + connection.Error();
  }
  return "PulseAudio: " + connection.Error();
}

}  // namespace host

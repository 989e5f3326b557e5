// Kept apart and free of the project's headers: Xlib's header defines names
// (None, Status, Bool) that would clash with them.
#include "platform/host/window/display_lost.h"

#include <X11/Xlib.h>
#include <unistd.h>

namespace host {

namespace {

int (*end_run_on_loss)() noexcept = nullptr;

// Xlib ends the process if the handler returns, so it never does. It runs
// within an Xlib call, not in a signal: the run may be finished from here,
// as long as nothing touches the display again.
int OnDisplayLost(Display* /*display*/) {
  static constexpr char kMessage[] = "tonalux: the window's display has gone\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  _exit(end_run_on_loss != nullptr ? end_run_on_loss() : 1);
}

}  // namespace

void EndTheRunWhenTheDisplayIsLost(int (*end_run)() noexcept) {
  end_run_on_loss = end_run;
  XSetIOErrorHandler(OnDisplayLost);
}

}  // namespace host

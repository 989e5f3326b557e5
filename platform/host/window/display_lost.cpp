// Kept apart and free of the project's headers: Xlib's header defines names
// (None, Status, Bool) that would clash with them.
#include "platform/host/window/display_lost.h"

#include <X11/Xlib.h>
#include <unistd.h>

namespace host {

namespace {

void (*give_back_on_loss)() noexcept = nullptr;
int exit_code_on_loss = 1;

// Xlib ends the process if the handler returns, so it never does.
int OnDisplayLost(Display* /*display*/) {
  if (give_back_on_loss != nullptr) give_back_on_loss();
  static constexpr char kMessage[] = "tonalux: the window's display has gone\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  _exit(exit_code_on_loss);
}

}  // namespace

void EndTheRunWhenTheDisplayIsLost(void (*give_back)() noexcept, int exit_code) {
  give_back_on_loss = give_back;
  exit_code_on_loss = exit_code;
  XSetIOErrorHandler(OnDisplayLost);
}

}  // namespace host

// Kept apart and free of the project's headers: Xlib's header defines names
// (None, Status, Bool) that would clash with them.
#include "platform/host/window/display_lost.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <unistd.h>

namespace host {

namespace {

int (*end_run_on_loss)() noexcept = nullptr;

// The window's own X id, and whether an error said it is no more.
Window the_window = 0;
bool window_destroyed = false;
XErrorHandler error_handler_before = nullptr;

// Xlib ends the process if the handler returns, so it never does. It runs
// within an Xlib call, not in a signal: the run may be finished from here,
// as long as nothing touches the display again.
int OnDisplayLost(Display* /*display*/) {
  static constexpr char kMessage[] = "tonalux: the window's display has gone\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  _exit(end_run_on_loss != nullptr ? end_run_on_loss() : 1);
}

// Every call on a destroyed window fails, SDL's own closing of it too: each
// is an error to note, not a reason to end the process (Xlib's default).
// SDL's wake-up event, sent on a connection of its own, may reach the server
// after the window it is sent to was closed (a window of an earlier run too).
int OnError(Display* display, XErrorEvent* error) {
  const bool on_the_window = the_window != 0 && error->resourceid == the_window &&
                             (error->error_code == BadWindow || error->error_code == BadDrawable);
  if (on_the_window) {
    window_destroyed = true;
    return 0;
  }
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return error_handler_before != nullptr ? error_handler_before(display, error) : 0;
}

// Installs OnError; the handler it replaces is kept only the first time,
// which is Xlib's own: a later one is SDL's, which calls back the one it found.
void InstallOnError() {
  const XErrorHandler before = XSetErrorHandler(OnError);
  if (error_handler_before == nullptr && before != OnError) error_handler_before = before;
}

}  // namespace

void EndTheRunWhenTheDisplayIsLost(int (*end_run)() noexcept) {
  end_run_on_loss = end_run;
  XSetIOErrorHandler(OnDisplayLost);
}

void NoteTheWindowDestroyed(std::uint32_t sdl_window_id) {
  SDL_Window* window = SDL_GetWindowFromID(sdl_window_id);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return;
  }
  the_window = info.info.x11.window;
  window_destroyed = false;
  InstallOnError();
}

void HandleXErrorsFromTheStart() { InstallOnError(); }

bool WindowDestroyed() { return window_destroyed; }

}  // namespace host

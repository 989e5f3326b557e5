// The X server going away under the window, and another client destroying
// the window: Xlib ends the process from its handlers of a broken connection
// and of an error, so the handlers are where the run's end is decided.
#pragma once

#include <cstdint>

namespace host {

// From here on a lost X display is said so, then `end_run` finishes the run
// without the display and gives the exit code the process ends with.
void EndTheRunWhenTheDisplayIsLost(int (*end_run)() noexcept);

// From here on an X error on the SDL window of that id, which another client
// destroyed (`xdotool windowclose`), is noted instead of ending the process;
// every other X error goes to the handler before.
void NoteTheWindowDestroyed(std::uint32_t sdl_window_id);

// Whether another client destroyed the window: the run ends as when the
// window is closed.
bool WindowDestroyed();

}  // namespace host

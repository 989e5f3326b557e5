// The X server going away under the window, and another client destroying
// the window: Xlib ends the process from its handlers of a broken connection
// and of an error, so the handlers are where the run's end is decided.
#pragma once

#include <cstdint>

namespace host {

// Before SDL's video starts: the handler of X errors is the host's own from
// the first, so that SDL, which gives back the handler it found when it closes
// its connections, gives back this one and not Xlib's, which ends the process
// (exit 1) on an error still on its way then, such as the BadWindow of SDL's
// own wake-up event sent to a window just closed.
void HandleXErrorsFromTheStart();

// From here on a lost X display is said so, then `end_run` finishes the run
// without the display and gives the exit code the process ends with.
void EndTheRunWhenTheDisplayIsLost(int (*end_run)() noexcept);

// From here on an X error on the SDL window of that id, which another client
// destroyed (`xdotool windowclose`), is noted instead of ending the process;
// so is a sent event that finds its window gone, which only SDL sends (a
// wake-up); every other X error goes to Xlib's handler.
void NoteTheWindowDestroyed(std::uint32_t sdl_window_id);

// Whether another client destroyed the window: the run ends as when the
// window is closed.
bool WindowDestroyed();

}  // namespace host

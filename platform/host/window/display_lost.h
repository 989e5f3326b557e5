// The X server going away under the window: Xlib ends the process from its
// handler of a broken connection, so the handler is where the run ends.
#pragma once

namespace host {

// From here on a lost X display is said so, then `end_run` finishes the run
// without the display and gives the exit code the process ends with.
void EndTheRunWhenTheDisplayIsLost(int (*end_run)() noexcept);

}  // namespace host

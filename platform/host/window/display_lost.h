// The X server going away under the window: Xlib ends the process from its
// handler of a broken connection, so the handler is where the run ends.
#pragma once

namespace host {

// From here on a lost X display runs `give_back` (which takes only the steps
// a signal handler could), says so and ends the process with the exit code.
void EndTheRunWhenTheDisplayIsLost(void (*give_back)() noexcept, int exit_code);

}  // namespace host

// What the shell's job control allows the run: whether the terminal is its
// own now, and whether a stop would stop it at all.
#pragma once

namespace host {

// Whether the terminal's foreground process group is this process's: only
// then are the terminal's mode and screen the run's to take or give back.
// Async-signal-safe.
bool InForeground(int tty_fd) noexcept;

// Whether a stop by SIGTSTP, SIGTTIN or SIGTTOU would stop the process. The
// kernel discards them in an orphaned process group, one with no parent
// outside it in its session, as a session's leader's is (tmux's or ssh's
// command, setsid): nothing there could continue it.
bool StopWouldTakeEffect();

}  // namespace host

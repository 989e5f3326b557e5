// The terminal host: the hearing test in the user's own terminal, on the real
// clock, with the user's screen given back on every way out.
#pragma once

#include <functional>

#include "platform/host/core/settings.h"
#include "platform/host/run/real_time_run.h"

namespace host {

// The files the terminal host owns: the terminal, under both of the names a
// process has for it.
HostFiles TerminalFiles();

// A check-up's run passes its mark.
int RunInTerminal(const Options& options, const std::function<void()>& program,
                  CheckUpMark* mark = nullptr);

// Where the user's cursor row lands on the PC's 25 rows: the last row of
// any terminal is row 25, so that the program treats it as it treats row 25.
int VirtualRowOf(int terminal_row, int terminal_rows);

}  // namespace host

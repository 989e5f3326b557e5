// tonalux --history: the records of earlier runs shown in the terminal, and
// with --plot as a picture.
#pragma once

#include <iosfwd>

#include "platform/host/options/command_line.h"

namespace host {

// Reads the files, merges their runs by time and shows them; the exit code.
int ShowHistory(const HistoryRequest& request, std::ostream& out, std::ostream& err);

}  // namespace host

// The command line of the tonalux executable. The program itself takes none:
// these options belong to the hosts that stand in for the PC, and are read
// by the settings' one parser, which the page shares.
#pragma once

#include <variant>

#include "platform/host/core/exit_codes.h"
#include "platform/host/core/settings.h"

namespace host {

// The run was settled by the command line itself: --help, --version or an
// error, with the exit code to end with.
struct Settled {
  int exit_code;
};

std::variant<Options, Settled> ParseCommandLine(int argc, char** argv);

}  // namespace host

// The command line of the tonalux executable. The program itself takes none:
// these options belong to the hosts that stand in for the PC, and are read
// by the settings' one parser, which the page shares.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/host/core/exit_codes.h"
#include "platform/host/core/settings.h"

namespace host {

// The run was settled by the command line itself: --help, --version or an
// error, with the exit code to end with.
struct Settled {
  int exit_code;
};

// tonalux --history: no run, the records of earlier ones shown instead.
struct HistoryRequest {
  std::vector<std::string> files;  // none: the default record file
  std::optional<std::string> plot;
  bool all_runs = false;  // silent and headless runs too
  bool csv = false;       // the table as CSV in place of the text
};

std::variant<Options, Settled, HistoryRequest> ParseCommandLine(int argc, char** argv);

}  // namespace host

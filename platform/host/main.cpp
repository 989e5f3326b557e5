// The platform owns main, as a language run-time does: it reads the command
// line, picks the host, and the host runs the program's entry.
#include "platform/host/command_line.h"
#include "platform/host/headless/headless_command.h"
#include "platform/host/terminal/terminal_host.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  const auto parsed = host::ParseCommandLine(argc, argv);
  if (const auto* settled = std::get_if<host::Settled>(&parsed)) return settled->exit_code;
  const host::Options& options = std::get<host::Options>(parsed);
  if (options.headless) return host::RunHeadlessCommand(options, ProgramMain);
  return host::RunInTerminal(options, ProgramMain);
}

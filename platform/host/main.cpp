// The platform owns main, as a language run-time does: it reads the command
// line, picks the host, and the host runs the program's entry.
#include <exception>
#include <iostream>

#include "platform/host/headless/headless_command.h"
#include "platform/host/history/history_command.h"
#include "platform/host/options/command_line.h"
#include "platform/host/outputs/standard_streams.h"
#include "platform/host/run/sound_check.h"
#include "platform/host/terminal/terminal_check_up.h"
#include "platform/host/terminal/terminal_host.h"
#include "platform/host/window/window_check_up.h"
#include "platform/host/window/window_host.h"
#include "platform/platform.h"

namespace {

int Run(int argc, char** argv) {
  host::HoldClosedStandardStreams();
  const auto parsed = host::ParseCommandLine(argc, argv);
  if (const auto* settled = std::get_if<host::Settled>(&parsed)) return settled->exit_code;
  if (const auto* history = std::get_if<host::HistoryRequest>(&parsed)) {
    return host::ShowHistory(*history, std::cout, std::cerr);
  }
  const host::Options& options = std::get<host::Options>(parsed);
  if (options.sound_check) return host::RunSoundCheck(options, std::cerr);
  if (options.check_up && options.host == host::HostKind::Terminal) {
    return host::RunCheckUpInTerminal(options, ProgramMain);
  }
  switch (options.host) {
    case host::HostKind::Headless: return host::RunHeadlessCommand(options, ProgramMain);
    case host::HostKind::Window: {
      host::WindowRun run;
      run.command.assign(argv, argv + argc);
      if (options.check_up) {
        host::WindowCheckUp check_up{std::move(run)};
        return host::RunCheckUpInWindow(options, check_up, host::CheckUpSeed(options), ProgramMain);
      }
      return host::RunInWindow(options, run, ProgramMain);
    }
    case host::HostKind::Terminal: break;
    // The page is built apart, with main of its own.
    case host::HostKind::Page: return host::kExitInternalError;
  }
  return host::RunInTerminal(options, ProgramMain);
}

}  // namespace

int main(int argc, char** argv) {
  // Caught here, a failure unwinds through the hosts, which give the terminal
  // and the speaker back on the way; uncaught, nothing would be unwound.
  try {
    return Run(argc, argv);
  } catch (const std::exception& failure) {
    std::cerr << "tonalux: internal error: " << failure.what() << "\n";
  } catch (...) {
    std::cerr << "tonalux: internal error\n";
  }
  return host::kExitInternalError;
}

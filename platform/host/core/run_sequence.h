// The one sequence of a run, for every host, the page's and the virtual
// clock's too: the outputs opened and begun, the program run, the outputs
// finished however it ended, what failed told, and the process ended as a
// signal asked. It makes no call of the OS: what a run needs from its
// surroundings, and what a host does around the program, are given to it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/core/run_record.h"
#include "platform/machine/machine.h"

namespace host {

// Why a run cannot begin: words for the user, and the exit code to end with.
struct Refusal {
  std::string message;
  int exit_code;
};

// How a run ended: the program ended it, a signal asked it to end, or the
// host ended it with a code of its own.
struct RunEnd {
  machine::Nanos end = 0;  // on the run's clock
  RunRecord record;
  std::optional<machine::ProgramExit> program;
  int signo = 0;
  std::optional<int> host_exit;
};

// What a run needs from its surroundings. Several runs may take turns in one
// session of them: what lasts from run to run (a sound device) is theirs.
class RunSurroundings {
 public:
  virtual ~RunSurroundings() = default;
  // The run's outputs opened, nothing the user has changed yet.
  virtual std::optional<Refusal> Open() { return std::nullopt; }
  // The outputs begun: from here they are written.
  virtual std::optional<Refusal> Begin() { return std::nullopt; }
  // Every output finished, the record kept; what could not be written, a
  // line each.
  virtual std::vector<std::string> Finish(machine::Nanos end, RunRecord record) = 0;
  // A signal that asked the run to end, 0 for none.
  virtual int AskedToEnd() const { return 0; }
  // Ends the session as the signal would have; its outputs are finished.
  virtual void EndBy(int /*signo*/) {}
  // A line for the user: a refusal or a failure.
  virtual void Tell(const std::string& line) = 0;
};

// What a host does around the program.
class RunHost {
 public:
  virtual ~RunHost() = default;
  // Once the outputs are open, before they are begun: what the host shows
  // the run on (a window). A refusal ends the run there.
  virtual std::optional<Refusal> Open() { return std::nullopt; }
  // Runs the program to its end, whatever ends it.
  virtual RunEnd Run(const std::function<void()>& program) = 0;
  // The run has ended: the host keeps what it needs and gives back what it
  // took, before the outputs are finished.
  virtual void Leave(const RunEnd& /*ended*/) {}
  // The outputs are finished: what the host shows of the end (a farewell).
  // A signal that asks the session to end meanwhile ends this: its number.
  virtual int Farewell(const RunEnd& /*ended*/) { return 0; }
  // The host is closed, however the run ended, before the failures are told.
  virtual void Close() {}
  // The failures told, when no signal ended the run: what the host says of
  // its end (the program's report, why the host stopped it).
  virtual void TellEnd(const RunEnd& /*ended*/) {}
};

// Runs the program once; the exit code the session ends with, unless a
// signal ended it.
int RunSequence(RunSurroundings& surroundings, RunHost& host, const std::function<void()>& program);

}  // namespace host

// The run sequence.
#include "platform/host/core/run_sequence.h"

#include <utility>

#include "platform/host/core/exit_codes.h"

namespace host {

int RunSequence(RunSurroundings& surroundings, RunHost& host,
                const std::function<void()>& program) {
  const auto refused = [&](const Refusal& refusal) {
    surroundings.Tell(refusal.message);
    return refusal.exit_code;
  };
  if (const auto refusal = surroundings.Open()) return refused(*refusal);
  if (const auto refusal = host.Open()) return refused(*refusal);
  if (const auto refusal = surroundings.Begin()) return refused(*refusal);
  RunEnd ended = host.Run(program);
  host.Leave(ended);
  const std::vector<std::string> failures =
      surroundings.Finish(ended.end, std::exchange(ended.record, {}));
  if (const int signo = host.Farewell(ended); signo != 0 && ended.signo == 0) ended.signo = signo;
  host.Close();
  for (const std::string& failure : failures) surroundings.Tell(failure);
  // A signal that asked while the outputs were finished ends the session too.
  if (ended.signo == 0) ended.signo = surroundings.AskedToEnd();
  if (ended.signo != 0) {
    surroundings.EndBy(ended.signo);
    return kExitInternalError;  // not reached where a signal ends the session
  }
  host.TellEnd(ended);
  // A lost output outweighs how the run ended: what it was run for is missing.
  if (!failures.empty()) return kExitWriteFailed;
  if (ended.host_exit) return *ended.host_exit;
  return ended.program ? ended.program->code : kExitInternalError;
}

}  // namespace host

// For as long as an EndingSignals lives, every signal whose default action
// ends the process, and std::terminate, are handled on a stack of their own
// (so that a stack overflow is handled too):
// - a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT, SIGSYS) and
//   std::terminate, after which no code can safely go on, run the give-back
//   stack in the handler and end the process as the signal would have: the
//   outputs stay as last whole (no record, no temporary file);
// - every other one asks the run to end: it is noted for the host, which
//   finishes the run's outputs and then dies by it.
#pragma once

#include <memory>
#include <vector>

namespace host {

class EndingSignals {
 public:
  EndingSignals();
  ~EndingSignals();
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  // The signals caught: all whose default action ends the process, SIGKILL
  // alone excepted, which cannot be caught.
  static std::vector<int> Caught();
  // Whether the signal is a fault, given back in its handler.
  static bool IsFault(int signo);
  // The first signal that asked the run to end, 0 for none; cheap enough for
  // every port access.
  static int Asked();
  // Becomes readable once a signal asked the run to end, for a host's wait.
  static int WakeFd();
  // Ends the process as the signal would have, once the host finished.
  [[noreturn]] static void DieBy(int signo);

 private:
  struct Previous;
  std::unique_ptr<Previous> previous_;
};

}  // namespace host

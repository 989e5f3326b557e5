// Signals turned into events the host reads at its next wait: the handler only
// notes the signal and wakes the host through a pipe. While the watch lives it
// replaces what the watched signals did before, and gives that back after.
#pragma once

#include <csignal>
#include <vector>

namespace host {

class SignalWatch {
 public:
  // `terminal`: the run's terminal, for the stops that come from it.
  explicit SignalWatch(int terminal);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // The descriptor that becomes readable when a signal arrived.
  int WakeFd() const { return pipe_[0]; }
  // Cheap enough for a busy loop.
  static bool Arrived();
  // The signals that arrived since the last call, oldest first.
  std::vector<int> Take();
  // Stops by the signal, SIGTSTP, SIGTTIN or SIGTTOU, as its default action
  // would, and returns once continued (at once where the kernel discards it):
  // whether a SIGCONT came meanwhile, which Take then gives too.
  bool StopProcess(int signo);

 private:
  int pipe_[2] = {-1, -1};
};

}  // namespace host

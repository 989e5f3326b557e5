// The signal steps the hosts' handlers share: the signals that end the process,
// every signal held back while a change that a handler reads is made, and a
// caught signal raised again.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace host {

// The standard signals whose default action ends the process; the real-time
// signals, SIGRTMIN to SIGRTMAX, end it too.
inline constexpr int kEndingSignals[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSYS,
};

class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_{};
};

// From a handler installed with SA_RESETHAND: the default action is back, so
// the signal, unblocked and raised again, ends the process as it would have
// and the shell sees which one. Async-signal-safe.
inline void RaiseAgain(int signo) noexcept {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signo);
}

}  // namespace host

// The self-pipe of signals.
#include "platform/host/terminal/signal_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace host {

namespace {

// The signals that end the process are EndingSignals' own.
constexpr int kWatched[] = {SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
// What each watched signal did before, given back when the watch ends.
struct sigaction before[std::size(kWatched)];
volatile std::sig_atomic_t arrived = 0;
volatile std::sig_atomic_t continues = 0;  // SIGCONTs, counted on
int wake_fd = -1;
int tty_fd = -1;

void Note(int signo) {
  const int saved_errno = errno;
  arrived = 1;
  if (signo == SIGCONT) continues = continues + 1;
  const unsigned char byte = static_cast<unsigned char>(signo);
  [[maybe_unused]] const ssize_t n = write(wake_fd, &byte, 1);
  errno = saved_errno;
}

// The kernel sends SIGTTIN and SIGTTOU to a group in the background that
// touches the terminal, and makes the call again after the handler: the
// terminal is not the run's then, nothing is to be given back, and the
// process stops at once, where the call would otherwise be refused for good.
// Sent while the run has the terminal, they are a stop like Ctrl-Z's.
void NoteTerminalStop(int signo) {
  const pid_t foreground = tty_fd >= 0 ? tcgetpgrp(tty_fd) : -1;
  if (foreground >= 0 && foreground != getpgrp()) {
    const int saved_errno = errno;
    kill(getpid(), SIGSTOP);
    errno = saved_errno;
    return;
  }
  Note(signo);
}

void (*HandlerOf(int signo))(int) {
  return signo == SIGTTIN || signo == SIGTTOU ? NoteTerminalStop : Note;
}

void Install(int signo, void (*handler)(int), struct sigaction* previous = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signo, &action, previous);
}

}  // namespace

SignalWatch::SignalWatch(int terminal) {
  tty_fd = terminal;
  if (pipe(pipe_) == 0) {
    for (const int fd : pipe_) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    for (const int fd : pipe_) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  wake_fd = pipe_[1];
  for (std::size_t i = 0; i < std::size(kWatched); ++i) {
    Install(kWatched[i], HandlerOf(kWatched[i]), &before[i]);
  }
}

SignalWatch::~SignalWatch() {
  for (std::size_t i = 0; i < std::size(kWatched); ++i) sigaction(kWatched[i], &before[i], nullptr);
  wake_fd = -1;
  tty_fd = -1;
  for (const int fd : pipe_) {
    if (fd >= 0) close(fd);
  }
}

bool SignalWatch::Arrived() { return arrived != 0; }

std::vector<int> SignalWatch::Take() {
  arrived = 0;
  std::vector<int> signals;
  unsigned char buffer[64];
  for (;;) {
    const ssize_t n = read(pipe_[0], buffer, sizeof buffer);
    if (n <= 0) break;
    signals.insert(signals.end(), buffer, buffer + n);
  }
  return signals;
}

bool SignalWatch::StopProcess(int signo) {
  const std::sig_atomic_t before_stop = continues;
  Install(signo, SIG_DFL);
  raise(signo);
  Install(signo, HandlerOf(signo));
  // The SIGCONT that ended the stop is handled before raise returns.
  return continues != before_stop;
}

}  // namespace host

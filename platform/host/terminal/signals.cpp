// The self-pipe of signals.
#include "platform/host/terminal/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace host {

namespace {

// The signals that end the process are EndingSignals' own.
constexpr int kWatched[] = {SIGWINCH, SIGTSTP, SIGCONT};
// What each watched signal did before, given back when the watch ends.
struct sigaction before[std::size(kWatched)];
volatile std::sig_atomic_t arrived = 0;
int wake_fd = -1;

void Note(int signo) {
  // The handler may interrupt code that has yet to read errno, and write can change it.
  const int saved_errno = errno;
  arrived = 1;
  const unsigned char byte = static_cast<unsigned char>(signo);
  [[maybe_unused]] const ssize_t n = write(wake_fd, &byte, 1);
  errno = saved_errno;
}

void Install(int signo, void (*handler)(int), struct sigaction* previous = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signo, &action, previous);
}

}  // namespace

SignalWatch::SignalWatch() {
  if (pipe(pipe_) == 0) {
    // Non-blocking at both ends: a full pipe cannot hang the handler, and Take's read fails on an
    // empty one, which ends its loop.
    for (const int fd : pipe_) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    for (const int fd : pipe_) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  // Set before the handlers go in, so that the first signal already finds the pipe.
  wake_fd = pipe_[1];
  for (std::size_t i = 0; i < std::size(kWatched); ++i) Install(kWatched[i], Note, &before[i]);
}

SignalWatch::~SignalWatch() {
  // The handlers go first: a later signal must not write to a closed descriptor.
  for (std::size_t i = 0; i < std::size(kWatched); ++i) sigaction(kWatched[i], &before[i], nullptr);
  wake_fd = -1;
  for (const int fd : pipe_) {
    if (fd >= 0) close(fd);
  }
}

bool SignalWatch::Arrived() { return arrived != 0; }

std::vector<int> SignalWatch::Take() {
  // Cleared before the pipe is drained: a signal landing during the reads sets it again, whereas
  // clearing afterwards could hide a byte still unread.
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

void SignalWatch::StopProcess() {
  // Passes no `previous`, so `before` keeps what the destructor gives back.
  Install(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  Install(SIGTSTP, Note);
}

}  // namespace host

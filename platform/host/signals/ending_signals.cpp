// The handlers take only async-signal-safe steps.
#include "platform/host/signals/ending_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <utility>

#include "platform/host/signals/give_back.h"
#include "platform/host/signals/signal_steps.h"

namespace host {

namespace {

// Room for the handlers' own frames and the giving back.
constexpr std::size_t kHandlerStack = 64 * 1024;

// The signals of a fault in the process itself, or of its own abort.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT, SIGSYS};

std::atomic<int> asked{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> wake_fd{-1};  // the wake pipe's ends
std::atomic<int> wake_read{-1};
std::terminate_handler previous_terminate = nullptr;

void OnFault(int signo) {
  GiveBackAllFromSignal();
  RaiseAgain(signo);
  _exit(128 + signo);  // not reached
}

// The first signal is the one the process ends by; the rest only wake.
void OnAsked(int signo) {
  const int saved_errno = errno;
  int none = 0;
  asked.compare_exchange_strong(none, signo);
  const int fd = wake_fd.load();
  const unsigned char byte = 1;
  if (fd >= 0) [[maybe_unused]]
    const ssize_t n = write(fd, &byte, 1);
  errno = saved_errno;
}

// The run-time's own report of the uncaught exception follows, and then its abort.
[[noreturn]] void OnTerminate() {
  GiveBackAllFromSignal();
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

}  // namespace

struct EndingSignals::Previous {
  std::vector<std::pair<int, struct sigaction>> actions;
  std::unique_ptr<char[]> stack;
  stack_t stack_before{};
  std::terminate_handler terminate = nullptr;
  int wake[2] = {-1, -1};
};

std::vector<int> EndingSignals::Caught() {
  std::vector<int> signals(std::begin(kEndingSignals), std::end(kEndingSignals));
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) signals.push_back(signo);
  return signals;
}

bool EndingSignals::IsFault(int signo) {
  return std::ranges::find(kFaults, signo) != std::end(kFaults);
}

int EndingSignals::Asked() { return asked.load(std::memory_order_relaxed); }

int EndingSignals::WakeFd() { return wake_read.load(); }

EndingSignals::EndingSignals() : previous_(std::make_unique<Previous>()) {
  // Cleared before the handlers can note a signal of this run.
  asked = 0;
  if (pipe2(previous_->wake, O_NONBLOCK | O_CLOEXEC) == 0) {
    // A closed standard stream's number stays free: an output named by it
    // must still be seen to be closed.
    for (int& fd : previous_->wake) {
      if (fd > STDERR_FILENO) continue;
      const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      close(fd);
      fd = moved;
    }
  }
  if (previous_->wake[0] >= 0 && previous_->wake[1] >= 0) {
    wake_read = previous_->wake[0];
    wake_fd = previous_->wake[1];
  }
  previous_->stack = std::make_unique<char[]>(kHandlerStack);
  stack_t stack{};
  stack.ss_sp = previous_->stack.get();
  stack.ss_size = kHandlerStack;
  sigaltstack(&stack, &previous_->stack_before);

  for (const int signo : Caught()) {
    struct sigaction action {};
    // Nothing interrupts the giving back; a second fault in it ends the
    // process at once.
    sigfillset(&action.sa_mask);
    if (IsFault(signo)) {
      action.sa_handler = OnFault;
      action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    } else {
      action.sa_handler = OnAsked;
      action.sa_flags = SA_ONSTACK | SA_RESTART;
    }
    struct sigaction before {};
    if (sigaction(signo, &action, &before) == 0) previous_->actions.emplace_back(signo, before);
  }
  previous_->terminate = std::set_terminate(OnTerminate);
  previous_terminate = previous_->terminate;
}

EndingSignals::~EndingSignals() {
  std::set_terminate(previous_->terminate);
  for (const auto& [signo, before] : previous_->actions) sigaction(signo, &before, nullptr);
  sigaltstack(&previous_->stack_before, nullptr);
  wake_fd = -1;
  wake_read = -1;
  for (const int fd : previous_->wake) {
    if (fd >= 0) close(fd);
  }
}

void EndingSignals::DieBy(int signo) {
  signal(signo, SIG_DFL);
  RaiseAgain(signo);
  _exit(128 + signo);
}

}  // namespace host

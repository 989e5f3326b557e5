// The handlers take only async-signal-safe steps, on a stack of their own so
// that a stack overflow is handled too.
#include "platform/host/window/window_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <utility>
#include <vector>

#include "platform/host/output_file.h"
#include "platform/host/signal_steps.h"
#include "platform/host/sound_card/sdl_speaker.h"

namespace host {

namespace {

constexpr std::size_t kHandlerStack = 64 * 1024;
constexpr int kAskingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<int> arrived{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::terminate_handler previous_terminate = nullptr;

bool Asks(int signo) {
  for (const int asking : kAskingSignals) {
    if (asking == signo) return true;
  }
  return false;
}

void GiveBack() noexcept {
  SdlSpeaker::SilenceAllFromSignal();
  RemoveTemporariesFromSignal();
}

void OnAsked(int signo) {
  int none = 0;
  arrived.compare_exchange_strong(none, signo);
}

void OnFatal(int signo) {
  GiveBack();
  RaiseAgain(signo);
  _exit(128 + signo);  // not reached
}

[[noreturn]] void OnTerminate() {
  GiveBack();
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

}  // namespace

struct WindowSignals::Previous {
  std::vector<std::pair<int, struct sigaction>> actions;
  std::unique_ptr<char[]> stack;
  stack_t stack_before{};
  std::terminate_handler terminate = nullptr;
};

WindowSignals::WindowSignals() : previous_(std::make_unique<Previous>()) {
  arrived = 0;
  previous_->stack = std::make_unique<char[]>(kHandlerStack);
  stack_t stack{};
  stack.ss_sp = previous_->stack.get();
  stack.ss_size = kHandlerStack;
  sigaltstack(&stack, &previous_->stack_before);

  std::vector<int> caught(std::begin(kEndingSignals), std::end(kEndingSignals));
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) caught.push_back(signo);
  for (const int signo : caught) {
    struct sigaction action {};
    sigfillset(&action.sa_mask);
    if (Asks(signo)) {
      action.sa_handler = OnAsked;
      action.sa_flags = SA_ONSTACK | SA_RESTART;
    } else {
      action.sa_handler = OnFatal;
      action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    }
    struct sigaction before {};
    if (sigaction(signo, &action, &before) == 0) previous_->actions.emplace_back(signo, before);
  }
  previous_->terminate = std::set_terminate(OnTerminate);
  previous_terminate = previous_->terminate;
}

WindowSignals::~WindowSignals() {
  std::set_terminate(previous_->terminate);
  for (const auto& [signo, before] : previous_->actions) sigaction(signo, &before, nullptr);
  sigaltstack(&previous_->stack_before, nullptr);
}

int WindowSignals::Arrived() { return arrived.load(std::memory_order_relaxed); }

void WindowSignals::DieBy(int signo) {
  signal(signo, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signo);
  _exit(128 + signo);
}

}  // namespace host

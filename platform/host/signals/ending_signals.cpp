// The handlers take only async-signal-safe steps.
#include "platform/host/signals/ending_signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/host/signals/signal_steps.h"

namespace host {

namespace {

// Room for the handlers' own frames and the giving back.
constexpr std::size_t kHandlerStack = 64 * 1024;

void (*give_back_steps)() noexcept = nullptr;
std::terminate_handler previous_terminate = nullptr;

void GiveBack() noexcept {
  if (give_back_steps != nullptr) give_back_steps();
}

void OnFatal(int signo) {
  GiveBack();
  RaiseAgain(signo);
  _exit(128 + signo);  // not reached
}

// The run-time's own report of the uncaught exception follows, and then its abort.
[[noreturn]] void OnTerminate() {
  GiveBack();
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

}  // namespace

struct EndingSignals::Previous {
  std::vector<std::pair<int, struct sigaction>> actions;
  std::unique_ptr<char[]> stack;
  stack_t stack_before{};
  std::terminate_handler terminate = nullptr;
};

std::vector<int> EndingSignals::Caught() {
  std::vector<int> signals(std::begin(kEndingSignals), std::end(kEndingSignals));
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) signals.push_back(signo);
  return signals;
}

EndingSignals::EndingSignals(void (*give_back)() noexcept, std::span<const int> asking,
                             void (*on_asked)(int))
    : previous_(std::make_unique<Previous>()) {
  give_back_steps = give_back;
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
    if (on_asked != nullptr && std::ranges::find(asking, signo) != asking.end()) {
      action.sa_handler = on_asked;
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

EndingSignals::~EndingSignals() {
  std::set_terminate(previous_->terminate);
  for (const auto& [signo, before] : previous_->actions) sigaction(signo, &before, nullptr);
  sigaltstack(&previous_->stack_before, nullptr);
  give_back_steps = nullptr;
}

}  // namespace host

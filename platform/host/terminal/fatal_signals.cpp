// The handlers run on a stack of their own, so that a stack overflow is
// handled too, and take only async-signal-safe steps.
#include "platform/host/terminal/fatal_signals.h"

#include <signal.h>
#include <unistd.h>

#include <array>

#include "platform/host/output_file.h"
#include "platform/host/signal_steps.h"
#include "platform/host/sound_card/sdl_speaker.h"
#include "platform/host/terminal/terminal_undo.h"

namespace host {

namespace {

// Room for the handlers' own frames and the undoing.
constexpr std::size_t kHandlerStack = 64 * 1024;

std::terminate_handler previous_terminate = nullptr;

void GiveBack() noexcept {
  TerminalUndo::UndoAllFromSignal();
  SdlSpeaker::SilenceAllFromSignal();
  RemoveTemporariesFromSignal();
}

void OnFatal(int signo) {
  GiveBack();
  RaiseAgain(signo);
  _exit(128 + signo);  // not reached
}

// The run-time's own report of the uncaught exception follows, on the user's
// screen, and then its abort.
[[noreturn]] void OnTerminate() {
  GiveBack();
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

}  // namespace

struct FatalSignals::Previous {
  std::vector<std::pair<int, struct sigaction>> actions;
  std::unique_ptr<char[]> stack;
  stack_t stack_before{};
  std::terminate_handler terminate = nullptr;
};

std::vector<int> FatalSignals::Caught() {
  std::vector<int> signals(std::begin(kEndingSignals), std::end(kEndingSignals));
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) signals.push_back(signo);
  return signals;
}

FatalSignals::FatalSignals() : previous_(std::make_unique<Previous>()) {
  previous_->stack = std::make_unique<char[]>(kHandlerStack);
  stack_t stack{};
  stack.ss_sp = previous_->stack.get();
  stack.ss_size = kHandlerStack;
  sigaltstack(&stack, &previous_->stack_before);

  struct sigaction action {};
  action.sa_handler = OnFatal;
  // Nothing interrupts the undoing; a second fault in it ends the process
  // at once.
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (const int signo : Caught()) {
    struct sigaction before {};
    if (sigaction(signo, &action, &before) == 0) previous_->actions.emplace_back(signo, before);
  }
  previous_->terminate = std::set_terminate(OnTerminate);
  previous_terminate = previous_->terminate;
}

FatalSignals::~FatalSignals() {
  std::set_terminate(previous_->terminate);
  for (const auto& [signo, before] : previous_->actions) sigaction(signo, &before, nullptr);
  sigaltstack(&previous_->stack_before, nullptr);
}

}  // namespace host

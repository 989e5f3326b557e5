// The handlers take only async-signal-safe steps.
#include "platform/host/window/window_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/host/outputs/output_file.h"
#include "platform/host/signals/signal_steps.h"
#include "platform/host/sound_card/sdl_speaker.h"

namespace host {

namespace {

constexpr int kAskingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<int> arrived{0};
static_assert(std::atomic<int>::is_always_lock_free);

void GiveBack() noexcept {
  SdlSpeaker::SilenceAllFromSignal();
  RemoveTemporariesFromSignal();
}

void OnAsked(int signo) {
  int none = 0;
  arrived.compare_exchange_strong(none, signo);
}

}  // namespace

WindowSignals::WindowSignals() {
  // Cleared before the handlers can note a signal of this run.
  arrived = 0;
  signals_.emplace(GiveBack, kAskingSignals, OnAsked);
}

int WindowSignals::Arrived() { return arrived.load(std::memory_order_relaxed); }

void WindowSignals::DieBy(int signo) {
  signal(signo, SIG_DFL);
  RaiseAgain(signo);
  _exit(128 + signo);
}

}  // namespace host

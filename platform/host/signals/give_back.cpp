// The give-back stack in fixed slots, so that a handler reads it without a
// lock or an allocation.
#include "platform/host/signals/give_back.h"

#include <atomic>
#include <cstddef>

#include "platform/host/signals/signal_steps.h"

namespace host {

namespace {

using Step = void (*)() noexcept;

// More than the terminal, the outputs and a sound card ever hold at once.
constexpr int kSlots = 16;
std::atomic<Step> steps[kSlots];
static_assert(std::atomic<Step>::is_always_lock_free);
// One past the latest slot taken; signals are held while it changes, so that
// a handler on this thread never sees a slot half taken.
int top = 0;

}  // namespace

GiveBackStep::GiveBackStep(Step step) : slot_(-1) {
  const SignalsHeld held;
  if (top == kSlots) return;  // not reached: the slots outnumber the owners
  slot_ = top++;
  steps[slot_].store(step);
}

GiveBackStep::GiveBackStep(GiveBackStep&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }

GiveBackStep::~GiveBackStep() {
  if (slot_ < 0) return;
  const SignalsHeld held;
  steps[slot_].store(nullptr);
  while (top > 0 && steps[top - 1].load() == nullptr) --top;
}

void GiveBackAllFromSignal() noexcept {
  for (int slot = kSlots - 1; slot >= 0; --slot) {
    if (const Step step = steps[slot].load()) step();
  }
}

}  // namespace host

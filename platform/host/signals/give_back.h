// The one stack of what the process must give back when a signal ends it at
// once: whatever changes something outside the process (the terminal's modes,
// a temporary file, a sounding speaker) registers its async-signal-safe step
// while it holds the change, and the handlers run the steps, latest first,
// naming none of them.
#pragma once

namespace host {

class GiveBackStep {
 public:
  // Registered from here until destroyed; the step must be async-signal-safe
  // and safe to run after its owner has itself given the change back.
  explicit GiveBackStep(void (*step)() noexcept);
  ~GiveBackStep();
  GiveBackStep(GiveBackStep&& other) noexcept;
  GiveBackStep& operator=(GiveBackStep&&) = delete;
  GiveBackStep(const GiveBackStep&) = delete;
  GiveBackStep& operator=(const GiveBackStep&) = delete;

 private:
  int slot_;
};

// Async-signal-safe: runs every step registered, latest first.
void GiveBackAllFromSignal() noexcept;

}  // namespace host

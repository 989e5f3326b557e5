// For as long as an EndingSignals lives: every signal whose default action
// ends the process, and std::terminate, run the host's give-back steps on a
// stack of their own (so that a stack overflow is handled too), and the
// process then ends as that signal would have ended it. The signals a host
// takes as asking the run to end go to its own handler instead.
#pragma once

#include <memory>
#include <span>
#include <vector>

namespace host {

class EndingSignals {
 public:
  // `give_back` takes only async-signal-safe steps.
  explicit EndingSignals(void (*give_back)() noexcept, std::span<const int> asking = {},
                         void (*on_asked)(int) = nullptr);
  ~EndingSignals();
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  // The signals caught: all whose default action ends the process, SIGKILL
  // alone excepted, which cannot be caught.
  static std::vector<int> Caught();

 private:
  struct Previous;
  std::unique_ptr<Previous> previous_;
};

}  // namespace host

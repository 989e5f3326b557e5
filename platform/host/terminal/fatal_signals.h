// For as long as it lives: every signal whose default action ends the
// process, and std::terminate, give the user's terminal back and silence the
// speaker, and then the process ends as that signal would have ended it.
#pragma once

#include <csignal>
#include <exception>
#include <memory>
#include <vector>

namespace host {

class FatalSignals {
 public:
  FatalSignals();
  ~FatalSignals();
  FatalSignals(const FatalSignals&) = delete;
  FatalSignals& operator=(const FatalSignals&) = delete;

  // The signals caught: all whose default action ends the process, SIGKILL
  // alone excepted, which cannot be caught.
  static std::vector<int> Caught();

 private:
  struct Previous;
  std::unique_ptr<Previous> previous_;
};

}  // namespace host

// For as long as it lives: every signal whose default action ends the
// process, and std::terminate, give the user's terminal back and silence the
// speaker, and then the process ends as that signal would have ended it.
#pragma once

#include "platform/host/signals/ending_signals.h"

namespace host {

class FatalSignals {
 public:
  FatalSignals();

 private:
  EndingSignals signals_;
};

}  // namespace host

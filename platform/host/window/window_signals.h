// The window host's signals, for as long as a WindowSignals lives. A signal
// that asks the run to end (SIGINT, SIGTERM, SIGHUP, SIGQUIT) is noted for the
// host, which ends the run, closes the window and the sound, and then dies by
// it. Every other signal that ends the process, and std::terminate, silence
// the speaker and remove the outputs' temporaries at once, in the handler.
#pragma once

#include <optional>

#include "platform/host/signals/ending_signals.h"

namespace host {

class WindowSignals {
 public:
  WindowSignals();

  // The signal that asked the run to end, 0 for none; cheap enough for
  // every port access.
  static int Arrived();
  // Ends the process as the signal would have, once the host cleaned up.
  [[noreturn]] static void DieBy(int signo);

 private:
  std::optional<EndingSignals> signals_;
};

}  // namespace host

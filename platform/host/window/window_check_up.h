// tonalux --window --check-up: the check-up's steps in the window's own
// picture between runs, and each run of the program in the same window.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/host/core/settings.h"
#include "platform/host/run/real_time_check_up.h"
#include "platform/host/window/window_host.h"

namespace host {

// What a test sees of the check-up's own picture: each page as presented.
class CheckUpWatcher {
 public:
  virtual ~CheckUpWatcher() = default;
  virtual void Shown(const Screen& page, const WindowDisplay& display) = 0;
};

struct WindowCheckUp {
  WindowRun run;  // the runs', as a single run's
  CheckUpWatcher* watcher = nullptr;
  CheckUpCard* card = nullptr;  // none: the sound card
};

// The exit code: 0 when done or left with Esc; a run's or an output's
// failure's; 6 when the window was closed, 255 for Ctrl-C. An ending signal
// ends the process by it, the record kept first.
int RunCheckUpInWindow(const Options& options, const WindowCheckUp& check_up, std::uint64_t seed,
                       const std::function<void()>& program);

}  // namespace host

// The window host: the hearing test in an SDL window showing the VGA's text
// mode, on the real clock, with the PC's keys and the terminal's sound.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/host/core/screen_capture.h"
#include "platform/host/core/settings.h"
#include "platform/host/window/window_display.h"

namespace host {

// What a test sees of a run in the window, and its hands on SDL's queue.
class WindowWatcher {
 public:
  virtual ~WindowWatcher() = default;
  // After each frame the window presented, with the screen it showed.
  virtual void Presented(const Screen& screen, const WindowDisplay& display) = 0;
};

// How a run in the window is set up beyond its options.
struct WindowRun {
  // The command that started the program, as typed: the stand-in user
  // screen shows it at a prompt when no --user-screen is given.
  std::vector<std::string> command;
  ReadBack read_back = ReadBack::Off;
  WindowWatcher* watcher = nullptr;
};

int RunInWindow(const Options& options, const WindowRun& run, const std::function<void()>& program);

// The stand-in for the user's screen: a shell prompt with the command on it,
// wrapped at the screen's width, as code page 437 lines; the cursor goes to
// the start of the line after it.
std::vector<std::string> PromptScreen(std::span<const std::string> command);

}  // namespace host

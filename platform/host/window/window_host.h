// The window host: the hearing test in an SDL window showing the VGA's text
// mode, on the real clock, with the PC's keys and the terminal's sound.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/host/core/pc_keys.h"
#include "platform/host/core/screen_capture.h"
#include "platform/host/core/settings.h"
#include "platform/host/options/user_screen.h"
#include "platform/host/outputs/host_files.h"
#include "platform/host/run/real_time_run.h"
#include "platform/host/text_mode/text_mode_picture.h"
#include "platform/host/window/window_display.h"

namespace host {

// SDL's keys in, kept out of this header, which the hosts' entry reaches.
class WindowKeyboard;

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

// The user's screen the runs start on: --user-screen's, else PromptScreen's.
std::variant<std::vector<std::string>, UserScreenError> UserScreenOf(const Options& options,
                                                                     const WindowRun& run);

// What a window's run owns of its files, a check-up's too.
HostFiles WindowFiles(const Options& options);

// One run of a check-up in the check-up's window, its record in the mark:
// the program's screen while it runs; no farewell kept after it. The run's
// exit code.
int RunCheckUpRunInWindow(const Options& options, const WindowRun& run, WindowDisplay& display,
                          std::vector<std::string> user_screen, CheckUpMark& mark,
                          const std::function<void()>& program);

// From here on a lost display also runs `keep` (none: nothing more) before
// the process ends, between runs and within them.
void KeepWhenTheDisplayIsLost(const std::function<void()>* keep);

// A picture the window shows, saved in the current folder; said on stderr.
void SaveScreenshotOf(const Picture& picture);

// Every event SDL holds, up to a key `typed` says ends the drain: the close
// button, or the window destroyed by another client, throws EndedByHost
// (kExitWindowClosed); the window uncovered or resized shows its picture
// again; the screenshot key saves `shown`, when there is one.
void DrainWindowEvents(WindowDisplay& display, WindowKeyboard& keyboard, const Picture* shown,
                       const std::function<bool(const PcInput&)>& typed);

// The stand-in for the user's screen: a shell prompt with the command on it,
// wrapped at the screen's width, as code page 437 lines; the cursor goes to
// the start of the line after it.
std::vector<std::string> PromptScreen(std::span<const std::string> command);

}  // namespace host

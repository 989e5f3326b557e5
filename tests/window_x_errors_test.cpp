// X errors still on their way when SDL closes its display: under a window
// manager, SDL's wake-up event may reach the server after the window it is
// sent to was closed, and its BadWindow arrives as SDL ends its video.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "platform/host/window/display_lost.h"
#include "platform/host/window/window_display.h"
#include "tests/child_process.h"
#include "tests/run_tonalux.h"
#include "tests/x_server.h"

// Last: Xlib's header (SDL_syswm.h's too) defines names (None, Bool,
// Status) that others use.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

using testing_cli::Slurp;
using testing_cli::TempFolder;
using testing_x::OnPath;
using testing_x::XServer;

// The X id of a window opened and noted, as the window host does, then
// closed with SDL's video; 0 when none could be opened.
::Window OpenAndClose() {
  auto opened =
      host::WindowDisplay::Open("tonalux", {720, 400}, host::PictureScale{}, host::ReadBack::Off);
  if (!std::holds_alternative<std::unique_ptr<host::WindowDisplay>>(opened)) return 0;
  auto window = std::get<std::unique_ptr<host::WindowDisplay>>(std::move(opened));
  host::NoteTheWindowDestroyed(window->WindowId());
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(SDL_GetWindowFromID(window->WindowId()), &info) != SDL_TRUE) return 0;
  return info.info.x11.window;
}

// In a child: two runs' windows, then a wake-up sent to one of them on
// another connection and that connection read, with the handler SDL left.
// 0 when the process lives on; Xlib's own handler would have ended it with 1.
int WakeAClosedWindow(const std::string& display, bool earlier) {
  setenv("DISPLAY", display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  const ::Window first = OpenAndClose();
  // Holds the first connection's place, whose ids the next would reuse.
  ::Display* other = XOpenDisplay(display.c_str());
  if (other == nullptr) return 4;
  const ::Window second = OpenAndClose();
  if (first == 0 || second == 0) return 3;
  if (first == second) return 5;
  XEvent wake{};
  wake.xclient.type = ClientMessage;
  wake.xclient.window = earlier ? first : second;
  wake.xclient.format = 8;
  XSendEvent(other, wake.xclient.window, False, NoEventMask, &wake);
  XSync(other, False);
  XCloseDisplay(other);
  return 0;
}

TEST(WindowXErrors, AWakeUpThatFindsTheWindowClosedDoesNotEndTheProcess) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian: xvfb): no real window";
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "an earlier run's window" : "the last window");
    const TempFolder folder;
    XServer x(folder.Path());
    ASSERT_FALSE(x.Display().empty()) << Slurp(folder.File(".err"));
    testing_process::Child child(
        testing_process::Forked{[&] { return WakeAClosedWindow(x.Display(), earlier); }});
    ASSERT_TRUE(child.Started());
    // Far longer than a window opened and closed takes, however loaded the host.
    const std::optional<int> ended = child.WaitStatusWithin(std::chrono::seconds(60));
    ASSERT_TRUE(ended) << "still running after 60 s: killed";
    const int status = *ended;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace

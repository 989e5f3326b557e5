// X errors still on their way when SDL closes its display: under a window
// manager, SDL's wake-up event may reach the server after the window it is
// sent to was closed, and its BadWindow arrives as SDL ends its video.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/host/window/display_lost.h"
#include "platform/host/window/window_display.h"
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

// In a child, as the window host does: the window opened and noted, then
// closed with SDL's video; then an event is sent to it on another connection
// and that connection read, with the handler SDL left. 0 when the process
// lives on; Xlib's own handler would have ended it with 1.
int SendToTheClosedWindow(const std::string& display) {
  setenv("DISPLAY", display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  auto opened =
      host::WindowDisplay::Open("tonalux", {720, 400}, host::PictureScale{}, host::ReadBack::Off);
  if (!std::holds_alternative<std::unique_ptr<host::WindowDisplay>>(opened)) return 3;
  auto window = std::get<std::unique_ptr<host::WindowDisplay>>(std::move(opened));
  host::NoteTheWindowDestroyed(window->WindowId());
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(SDL_GetWindowFromID(window->WindowId()), &info) != SDL_TRUE) return 4;
  const ::Window gone = info.info.x11.window;
  ::Display* other = XOpenDisplay(display.c_str());
  if (other == nullptr) return 5;
  window.reset();  // the window closed, SDL's video ended
  XEvent wake{};
  wake.xclient.type = ClientMessage;
  wake.xclient.window = gone;
  wake.xclient.format = 8;
  XSendEvent(other, gone, False, NoEventMask, &wake);
  XSync(other, False);
  XCloseDisplay(other);
  return 0;
}

TEST(WindowXErrors, AWakeUpThatFindsTheWindowClosedDoesNotEndTheProcess) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian: xvfb): no real window";
  const TempFolder folder;
  XServer x(folder.Path());
  ASSERT_FALSE(x.Display().empty()) << Slurp(folder.File(".err"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(SendToTheClosedWindow(x.Display()));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

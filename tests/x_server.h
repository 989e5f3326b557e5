// An X server of a test's own, and the processes it runs against it: for the
// window host in a real X window, in tests and benchmarks.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/child_process.h"

extern char** environ;

namespace testing_x {

inline bool OnPath(const std::string& program) { return !testing_process::PathOf(program).empty(); }

// A process the test started, killed and waited for if the test leaves it;
// argv[0] is looked up on PATH; it runs in the folder, its output appended to
// .out and .err there.
class Child : public testing_process::Child {
 public:
  Child(std::vector<std::string> args, const std::vector<std::string>& env,
        const std::string& folder)
      : testing_process::Child({.args = std::move(args),
                                .env = env,
                                .out = {folder + "/.out", testing_process::Output::Into::Append},
                                .err = {folder + "/.err", testing_process::Output::Into::Append},
                                .folder = folder}) {}
};

// The environment with DISPLAY set and SDL's video left to find X.
inline std::vector<std::string> EnvironmentFor(const std::string& display) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("DISPLAY=") || entry.starts_with("SDL_VIDEODRIVER=")) continue;
    env.push_back(entry);
  }
  env.push_back("DISPLAY=" + display);
  return env;
}

// An X server on a display it chose itself, so that tests side by side never
// share one: it writes the display's number to a pipe once it takes clients.
class XServer {
 public:
  explicit XServer(const std::string& folder) {
    int fds[2];
    if (pipe(fds) != 0) return;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", fd, "-screen", "0",
                                             "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                    EnvironmentFor(""), folder);
    close(fds[1]);
    std::string number;
    char ch = 0;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  const std::string& Display() const { return display_; }
  // Ends the server, as a desktop session that goes away would.
  void Stop() { server_.reset(); }

 private:
  std::optional<Child> server_;
  std::string display_;
};

}  // namespace testing_x

// The window host in a real X window: an X server of the test's own (Xvfb),
// keys typed into the window by xdotool as a user's keyboard would, and the
// screenshot the host key saved held against the picture the headless host
// draws of the same screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/headless/headless_host.h"
#include "platform/host/headless/key_script.h"
#include "platform/host/text_mode/text_mode_picture.h"
#include "platform/host/user_screen.h"
#include "platform/platform.h"
#include "tests/png_decode.h"
#include "tests/run_tonalux.h"

extern char** environ;

namespace {

using testing_cli::Slurp;
using testing_cli::TempFolder;

// Waits for X and for the window end within this, or the test fails.
constexpr const char* kPatience = "30";

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    if (access((dirs.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// A process the test started, killed and waited for if the test leaves it.
class Child {
 public:
  // argv[0] is looked up on PATH; it runs in the folder, its output
  // appended to .out and .err there.
  Child(std::vector<std::string> args, const std::vector<std::string>& env,
        const std::string& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (folder + "/.out").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (folder + "/.err").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    std::vector<char*> envp;
    for (std::string& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  // The exit code, or 128 + the signal that ended it.
  int Wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
};

// The environment with DISPLAY set and SDL's video left to find X.
std::vector<std::string> EnvironmentFor(const std::string& display) {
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
  explicit XServer(const TempFolder& folder) {
    int fds[2];
    if (pipe(fds) != 0) return;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", fd, "-screen", "0",
                                             "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                    EnvironmentFor(""), folder.Path());
    close(fds[1]);
    std::string number;
    char ch = 0;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  const std::string& Display() const { return display_; }

 private:
  std::optional<Child> server_;
  std::string display_;
};

int RunTool(std::vector<std::string> args, const std::string& display, const TempFolder& folder) {
  Child child(std::move(args), EnvironmentFor(display), folder.Path());
  if (!child.Started()) return -1;
  return child.Wait();
}

TEST(WindowInX, TheScreenshotKeySavesThePictureTheWindowShows) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) {
    GTEST_SKIP() << "Xvfb or xdotool is not installed (Debian: xvfb, xdotool): no real window";
  }
  const TempFolder folder;
  const XServer x(folder);
  ASSERT_FALSE(x.Display().empty()) << Slurp(folder.File(".err"));
  const std::string user_screen =
      folder.Write("screen.txt", "C:\\>dir /w\nREADME.TXT  TONALUX.EXE\nC:\\>tonalux\n");

  Child tonalux(
      {TONALUX_BINARY, "--host", "window", "--audio", "none", "--user-screen", user_screen},
      EnvironmentFor(x.Display()), folder.Path());
  ASSERT_TRUE(tonalux.Started());
  // The window's title says when the program has ended and the window waits
  // for a key: ESC at the menu gets there, typed while the opening wipes.
  const auto xdotool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"timeout", kPatience, "xdotool"});
    const int code = RunTool(args, x.Display(), folder);
    std::string line;
    for (const std::string& arg : args) line += " " + arg;
    EXPECT_EQ(code, 0) << line << "\n" << Slurp(folder.File(".err"));
  };
  xdotool({"search", "--sync", "--name", "^tonalux$", "windowfocus", "--sync", "%1"});
  xdotool({"key", "Escape"});
  xdotool({"search", "--sync", "--name", "finished", "windowfocus", "--sync", "%1"});
  xdotool({"key", "ctrl+F5", "Return"});
  EXPECT_EQ(tonalux.Wait(), 0) << Slurp(folder.File(".err"));

  std::vector<std::string> shots;
  for (const std::string& name : folder.Names()) {
    if (name.starts_with("tonalux-")) shots.push_back(name);
  }
  ASSERT_EQ(shots.size(), 1u) << Slurp(folder.File(".err"));
  EXPECT_NE(Slurp(folder.File(".err")).find("screenshot saved as " + shots[0]), std::string::npos)
      << Slurp(folder.File(".err"));
  const auto decoded = testing_png::DecodePng(Slurp(folder.File(shots[0])));
  ASSERT_TRUE(decoded);

  // The same user screen on the headless host, ESC at the menu.
  host::HeadlessConfig config;
  config.boot.user_screen = std::get<std::vector<std::string>>(host::ReadUserScreen(user_screen));
  config.boot.cursor_row = 4;
  config.keys = std::get<std::vector<host::ScriptedKey>>(host::ParseKeyScript("esc@3000"));
  const host::Screen farewell = host::RunHeadless(config, ProgramMain).final_screen;
  EXPECT_EQ(farewell.RowText(1).substr(0, 10), "C:\\>dir /w");
  // Whichever half of its blink the cursor was in.
  EXPECT_TRUE(decoded->rgba == host::DrawTextMode(farewell, {true, true}).rgba ||
              decoded->rgba == host::DrawTextMode(farewell, {true, false}).rgba);
}

}  // namespace

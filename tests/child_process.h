// The tests' one way to start a program: a child process with its standard
// streams in files, in a folder of its own, ended with the test however the
// test ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_process {

// The program's file: the name itself when it has a slash, else the first on
// PATH; empty when there is none.
std::string PathOf(const std::string& program);

// Where a standard output or error goes: a file, emptied or appended to, or
// nowhere (the stream is left closed) when the path is empty.
struct Output {
  enum class Into { Truncate, Append };
  std::string path = {};
  Into into = Into::Truncate;
};

struct Launch {
  std::vector<std::string> args = {};  // args[0] is looked up on PATH
  // The environment; this process's own when not given.
  std::optional<std::vector<std::string>> env = std::nullopt;
  std::string in = "/dev/null";
  Output out = {};
  Output err = {};
  std::string folder = {};  // where it runs; this process's folder when empty
};

// A copy of this process that runs `body` and exits with what it returns.
struct Forked {
  std::function<int()> body;
};

// A process the test started. One still running when it is destroyed is
// killed and waited for; one whose test is killed outright (a timeout) is
// killed with it, so none is left for the next run to meet.
class Child {
 public:
  explicit Child(const Launch& launch);
  explicit Child(const Forked& forked);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Waits for it to end: its wait status (waitpid's).
  int WaitStatus();
  // Waits for it to end, for as long as `deadline` at most: its wait status,
  // or none when it was still running, and so was killed.
  std::optional<int> WaitStatusWithin(std::chrono::milliseconds deadline);
  // Waits for it to end: the exit code, or 128 + the signal that ended it.
  int Wait();
  // Sends the signal, then waits as Wait does.
  int End(int signo);

 private:
  pid_t pid_ = -1;
};

}  // namespace testing_process

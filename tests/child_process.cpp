// The tests' child processes, started by fork and exec.
#include "tests/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace testing_process {

// Starts a child process and sees to its end, so that a test leaves none behind. A Launch is
// looked up on PATH, forked, given its streams and folder, and executed; a Forked runs a function
// in the child instead. Both keep the process in pid_, which is positive only while there is a
// child to wait for. The waiting methods reap it and reset pid_, and the destructor kills what is
// left.
std::string PathOf(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::string candidate = dirs.substr(at, end - at) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return {};
}

namespace {

int FlagsOf(const Output& output) {
  return O_WRONLY | O_CREAT | (output.into == Output::Into::Append ? O_APPEND : O_TRUNC);
}

// After fork only: gives the stream the file, or leaves it closed.
bool Redirect(int stream, const std::string& path, int flags) {
  // No path means a closed stream, not the test's own; one closed already is as good.
  if (path.empty()) return close(stream) == 0 || errno == EBADF;
  const int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) return false;
  // If the stream was closed before, open may return its very number; closing that would undo the
  // work.
  if (fd != stream) {
    if (dup2(fd, stream) < 0) return false;
    close(fd);
  }
  return true;
}

}  // namespace

Child::Child(const Launch& launch) {
  if (launch.args.empty()) return;
  const std::string path = PathOf(launch.args[0]);
  if (path.empty()) return;
  // Everything that allocates is made before the fork: a test has threads.
  std::vector<std::string> args = launch.args;
  // These point into the strings of args, which must not change until execve.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  if (launch.env) {
    env = *launch.env;
  } else {
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int out_flags = FlagsOf(launch.out);
  const int err_flags = FlagsOf(launch.err);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only what is safe after fork.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test died before prctl took hold, no signal would come; the changed parent shows it.
    if (getppid() != parent) _exit(127);
    if (!Redirect(STDIN_FILENO, launch.in, O_RDONLY) ||
        !Redirect(STDOUT_FILENO, launch.out.path, out_flags) ||
        !Redirect(STDERR_FILENO, launch.err.path, err_flags)) {
      _exit(127);
    }
    // After the redirections, so their relative paths start from the test's folder, while a
    // relative program path starts from the new one.
    if (!launch.folder.empty() && chdir(launch.folder.c_str()) != 0) _exit(127);
    execve(path.c_str(), argv.data(), envp.data());
    // _exit skips the exit handlers and buffers copied from the test.
    _exit(127);
  }
  if (pid > 0) pid_ = pid;
}

Child::Child(const Forked& forked) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Never outlives the test, however the test ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    // Only the low 8 bits of the result reach the parent.
    _exit(forked.body());
  }
  if (pid > 0) pid_ = pid;
}

Child::~Child() {
  if (pid_ > 0) End(SIGKILL);
}

int Child::WaitStatus() {
  if (pid_ <= 0) return -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the number may go to another process, which a later End must not signal.
  pid_ = -1;
  return status;
}

std::optional<int> Child::WaitStatusWithin(std::chrono::milliseconds deadline) {
  if (pid_ <= 0) return std::nullopt;
  // The kernel keeps the deadline: the test reads no clock.
  const int pidfd = int(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd >= 0) {
    // A pidfd turns readable when its process ends, so poll waits for the exit or the deadline.
    pollfd ended{pidfd, POLLIN, 0};
    int ready;
    while ((ready = poll(&ended, 1, int(deadline.count()))) < 0 && errno == EINTR) {
    }
    close(pidfd);
    if (ready == 0) {
      End(SIGKILL);
      return std::nullopt;
    }
  }
  return WaitStatus();
}

int Child::Wait() {
  const int status = WaitStatus();
  if (status < 0) return -1;
  // As shells do: death by SIGKILL, signal 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int Child::End(int signo) {
  if (pid_ <= 0) return -1;
  kill(pid_, signo);
  return Wait();
}

}  // namespace testing_process

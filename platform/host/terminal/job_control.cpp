// The process group's place in its session, from the kernel and /proc.
#include "platform/host/terminal/job_control.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace host {

namespace {

// No chain of processes inside one group is longer than this in practice;
// past it the group is taken as orphaned, where a stop is only left out.
constexpr int kMostAncestors = 64;

// The parent of a process, from the fourth field of /proc/PID/stat (after
// the name, which may hold any character but ends at the last ')').
std::optional<pid_t> ParentOf(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<char, 1024> buffer{};
  const ssize_t n = read(fd, buffer.data(), buffer.size());
  close(fd);
  if (n <= 0) return std::nullopt;
  const std::string_view stat(buffer.data(), std::size_t(n));
  const std::size_t name_end = stat.rfind(')');
  // ") S 1234 ": the state, then the parent.
  if (name_end == std::string_view::npos || name_end + 4 >= stat.size()) return std::nullopt;
  const std::string_view rest = stat.substr(name_end + 4);
  pid_t parent = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), parent);
  if (error != std::errc()) return std::nullopt;
  return parent;
}

}  // namespace

bool InForeground(int tty_fd) noexcept {
  const pid_t foreground = tcgetpgrp(tty_fd);
  return foreground >= 0 && foreground == getpgrp();
}

bool StopWouldTakeEffect() {
  const pid_t group = getpgrp();
  const pid_t session = getsid(0);
  if (session == getpid()) return false;  // the leader's group has no parent outside it
  // Up the chain of parents while they are in the group: the first outside
  // it decides. Other members' parents are not looked for: a group that
  // only they keep from being orphaned is taken as orphaned, and Ctrl-Z is
  // then only left out.
  pid_t parent = getppid();
  for (int step = 0; step < kMostAncestors && parent > 1; ++step) {
    const pid_t parents_group = getpgid(parent);
    if (parents_group < 0) return false;
    if (parents_group != group) return getsid(parent) == session;
    const auto next = ParentOf(parent);
    if (!next) return false;
    parent = *next;
  }
  return false;
}

}  // namespace host

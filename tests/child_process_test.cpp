// A test's forked child never outlives its deadline nor its test.
#include "tests/child_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>

namespace {

using testing_process::Child;
using testing_process::Forked;

int NeverEnds() {
  for (;;) pause();
}

// One still running at its deadline is killed and reaped, and the test told;
// one that ends in time gives its status.
TEST(ChildProcess, AForkedChildStillRunningAtItsDeadlineIsKilled) {
  Child stuck(Forked{NeverEnds});
  ASSERT_TRUE(stuck.Started());
  const pid_t pid = stuck.Pid();
  EXPECT_EQ(stuck.WaitStatusWithin(std::chrono::milliseconds(50)), std::nullopt);
  EXPECT_FALSE(stuck.Started());
  EXPECT_EQ(kill(pid, 0), -1) << "left running";

  Child quick(Forked{[] { return 7; }});
  const std::optional<int> status = quick.WaitStatusWithin(std::chrono::seconds(60));
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 7);
}

// A test killed outright (its timeout) takes its child with it: here the
// test is a process between, which forks the child and ends at once.
TEST(ChildProcess, AForkedChildEndsWithTheProcessThatStartedIt) {
  int pids[2];
  ASSERT_EQ(pipe(pids), 0);
  Child test(Forked{[&pids] {
    const Child child(Forked{NeverEnds});
    const pid_t pid = child.Pid();
    if (write(pids[1], &pid, sizeof pid) != sizeof pid) return 1;
    _exit(0);  // as a kill would: no destructor ends the child
  }});
  close(pids[1]);
  pid_t grandchild = 0;
  ASSERT_EQ(read(pids[0], &grandchild, sizeof grandchild), ssize_t(sizeof grandchild));
  close(pids[0]);
  const int pidfd = int(syscall(SYS_pidfd_open, grandchild, 0));
  if (pidfd < 0) {
    ASSERT_EQ(errno, ESRCH) << "pidfd_open";
    return;  // already gone
  }
  pollfd ended{pidfd, POLLIN, 0};
  const int ready = poll(&ended, 1, 60'000);
  if (ready == 0) kill(grandchild, SIGKILL);
  close(pidfd);
  EXPECT_EQ(ready, 1) << "the child outlived the process that started it";
}

}  // namespace

// The terminal's title names the ear under test where the terminal can give
// the user's own title back, and is given back on every way out: in tmux, as
// a user has it, and in libvterm, which keeps no title stack.
#include "platform/host/terminal/terminal_title.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/pty_terminal.h"
#include "tests/run_tonalux.h"

namespace {

using testing_pty::PtyTerminal;

constexpr int kPatienceMs = 30'000;

TEST(TerminalTitle, OnlyWhereTheTerminalKeepsTheTitleStack) {
  struct Case {
    const char* tmux;
    const char* vte_version;
    const char* xterm_version;
    bool keeps;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},
      {"", "", "", false},
      {"/tmp/tmux-0/default,123,0", nullptr, nullptr, true},
      {nullptr, "7600", nullptr, true},
      {nullptr, nullptr, "XTerm(379)", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::KeepsTitleStack(c.tmux, c.vte_version, c.xterm_version), c.keeps)
        << (c.tmux ? c.tmux : "-") << " " << (c.vte_version ? c.vte_version : "-") << " "
        << (c.xterm_version ? c.xterm_version : "-");
  }
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

constexpr const char* kSave = "\x1b[22;0t";
constexpr const char* kRestore = "\x1b[23;0t";

// libvterm keeps no stack, and says it is xterm: the title is left alone; a
// terminal that says it is VTE's has it saved, set and restored.
TEST(TerminalTitle, SetOnlyWhereItCanBeGivenBack) {
  struct Case {
    std::vector<std::string> env;
    bool set;
  };
  const Case cases[] = {
      {{"TMUX=", "VTE_VERSION=", "XTERM_VERSION="}, false},
      {{"TMUX=", "VTE_VERSION=7600", "XTERM_VERSION="}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env[1]);
    PtyTerminal t(80, 25);
    t.Start({"--audio", "none", "--no-result", "--ear", "right"}, c.env);
    ASSERT_TRUE(t.RunUntil([&] { return t.RowText(3).rfind("Type of test:", 0) == 0; }));
    t.Send("\x1b");
    ASSERT_TRUE(t.WaitExit(kPatienceMs).has_value());
    const std::string& out = t.Output();
    if (!c.set) {
      EXPECT_EQ(out.find("\x1b]2;"), std::string::npos);
      EXPECT_EQ(out.find(kSave), std::string::npos);
      continue;
    }
    const std::size_t save = out.find(std::string(kSave) + "\x1b]2;tonalux: right ear\x07");
    ASSERT_NE(save, std::string::npos);
    EXPECT_NE(out.find(kRestore, save), std::string::npos);
    EXPECT_EQ(Count(out, kSave), 1u);
    EXPECT_EQ(Count(out, kRestore), 1u);
  }
}

// A fault's handler gives the title back with the rest of the terminal.
TEST(TerminalTitle, AFaultGivesTheTitleBack) {
  for (const char* fault : {"terminate", "overflow"}) {
    SCOPED_TRACE(fault);
    PtyTerminal t(80, 25);
    t.StartProgram(TONALUX_CRASH_PROBE, {fault, "--audio", "none"},
                   {"TMUX=", "VTE_VERSION=7600", "XTERM_VERSION="});
    ASSERT_TRUE(t.WaitExit(kPatienceMs).has_value());
    const std::string& out = t.Output();
    const std::size_t save = out.find(std::string(kSave) + "\x1b]2;tonalux: both ears\x07");
    ASSERT_NE(save, std::string::npos);
    EXPECT_NE(out.find(kRestore, save), std::string::npos);
  }
}

// ---- In tmux, as a user runs it.

std::string Captured(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class Tmux {
 public:
  // A server of the test's own with an interactive shell in its pane. Each
  // on a socket of its own: a server asked to end may still hold its socket
  // when the next one starts, which then fails to.
  Tmux()
      : tmux_("tmux -L tonalux-title-" + std::to_string(getpid()) + "-" +
              std::to_string(started_servers_++) + " -f /dev/null") {
    started_ = std::system((tmux_ + " new -d -x 80 -y 25 -s t -e PS1='$ ' -e PROMPT_COMMAND= "
                                    "'bash --norc --noprofile -i' >/dev/null 2>&1")
                               .c_str()) == 0;
    Run("set -g escape-time 10");
  }
  ~Tmux() { Run("kill-server"); }

  bool Started() const { return started_; }
  void Run(const std::string& args) const {
    [[maybe_unused]] const int code =
        std::system((tmux_ + " " + args + " >/dev/null 2>&1").c_str());
  }
  void Type(const std::string& line) const { Run("send-keys -t t -l '" + line + "'"); }
  std::string Title() const { return Captured(tmux_ + " display -p -t t '#{pane_title}'"); }
  // Until the pane shows the text: false if it does not within the bound.
  bool Shows(const std::string& text) const {
    for (int look = 0; look < 3000; ++look) {
      if (Captured(tmux_ + " capture-pane -p -t t").find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Until the pane's title is that: false if it is not within the bound.
  bool TitleBecomes(const std::string& title) const {
    for (int look = 0; look < 3000; ++look) {
      if (Title() == title) return true;
    }
    return false;
  }

 private:
  static inline int started_servers_ = 0;
  std::string tmux_;
  bool started_ = false;
};

// Each way out gives the user's title back; a stop gives it back and the
// continuing takes it again.
TEST(TerminalTitle, TmuxGetsTheUsersTitleBackOnEveryWayOut) {
  if (Captured("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  enum class End { Escape, CtrlC, Term, Hangup };
  for (const End end : {End::Escape, End::CtrlC, End::Term, End::Hangup}) {
    SCOPED_TRACE(int(end));
    const testing_cli::TempFolder folder;
    // Named apart from every other test's run, to be found by its command line.
    const std::string mark = "title-test-" + std::to_string(getpid());
    Tmux tmux;
    ASSERT_TRUE(tmux.Started());
    tmux.Type("printf \"\\033]2;my shell\\007\"");
    tmux.Run("send-keys -t t Enter");
    ASSERT_TRUE(tmux.TitleBecomes("my shell")) << tmux.Title();
    tmux.Type(std::string(TONALUX_BINARY) + " --audio none --ear left --result " +
              folder.File(mark));
    tmux.Run("send-keys -t t Enter");
    ASSERT_TRUE(tmux.TitleBecomes("tonalux: left ear")) << tmux.Title();
    // The pattern matches the run's command line, not the one of the shell that asks.
    const std::string pid = Captured("pgrep -f '[t]" + mark.substr(1) + "'");
    ASSERT_FALSE(pid.empty());
    if (end == End::Escape) {
      // Stopped and continued as a shell's job.
      tmux.Run("send-keys -t t C-z");
      EXPECT_TRUE(tmux.TitleBecomes("my shell")) << tmux.Title();
      // The shell has the terminal again: the program reads no more of it.
      EXPECT_TRUE(tmux.Shows("Stopped"));
      tmux.Type("fg");
      tmux.Run("send-keys -t t Enter");
      EXPECT_TRUE(tmux.TitleBecomes("tonalux: left ear")) << tmux.Title();
    }
    switch (end) {
      case End::Escape: tmux.Run("send-keys -t t Escape"); break;
      case End::CtrlC: tmux.Run("send-keys -t t C-c"); break;
      case End::Term: kill(std::stoi(pid), SIGTERM); break;
      case End::Hangup: kill(std::stoi(pid), SIGHUP); break;
    }
    EXPECT_TRUE(tmux.TitleBecomes("my shell")) << tmux.Title();
  }
}

}  // namespace

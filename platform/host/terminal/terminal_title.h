// The terminal's title, set to name the ear under test only where the
// terminal keeps a stack of titles (xterm, VTE's terminals, tmux), so that
// the user's own title comes back on every way out; elsewhere it is left alone.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Whether the terminal the environment describes keeps the title stack
// (CSI 22;0 t saves the title, CSI 23;0 t restores it): tmux (TMUX), a
// VTE-based terminal (VTE_VERSION) or xterm itself (XTERM_VERSION). Many
// terminals call themselves xterm without keeping it; their titles are not
// touched. A null variable is an unset one.
bool KeepsTitleStack(const char* tmux, const char* vte_version, const char* xterm_version);

class TerminalTitle {
 public:
  // The title is set at once where the terminal keeps the stack.
  TerminalTitle(int fd, std::string_view title, bool keeps_stack);
  ~TerminalTitle() { Leave(); }
  TerminalTitle(const TerminalTitle&) = delete;
  TerminalTitle& operator=(const TerminalTitle&) = delete;

  // The user's title back, for a stop; Retake sets the program's again.
  void Leave();
  void Retake();

 private:
  void Enter();

  int fd_;
  std::string set_;  // empty: the title is left alone
  int undo_ = -1;
};

}  // namespace host

// Saving, setting and restoring the terminal's title.
#include "platform/host/terminal/terminal_title.h"

#include "platform/host/outputs/write_all.h"
#include "platform/host/terminal/terminal_undo.h"

namespace host {

namespace {

constexpr std::string_view kSaveTitle = "\x1b[22;0t";
constexpr std::string_view kRestoreTitle = "\x1b[23;0t";

bool Set(const char* variable) { return variable != nullptr && *variable != '\0'; }

}  // namespace

bool KeepsTitleStack(const char* tmux, const char* vte_version, const char* xterm_version) {
  return Set(tmux) || Set(vte_version) || Set(xterm_version);
}

TerminalTitle::TerminalTitle(int fd, std::string_view title, bool keeps_stack) : fd_(fd) {
  if (!keeps_stack) return;
  // The title is the program's own words, printable only: nothing in it can
  // end the sequence early.
  set_ = std::string(kSaveTitle) + "\x1b]2;";
  for (const char c : title) set_ += (c >= 0x20 && c < 0x7f) ? c : '?';
  set_ += "\x07";
  Enter();
}

void TerminalTitle::Enter() {
  if (set_.empty() || undo_ >= 0) return;
  undo_ = TerminalUndo::PushWrite(fd_, kRestoreTitle);
  WriteAll(fd_, set_);
}

void TerminalTitle::Retake() { Enter(); }

void TerminalTitle::Leave() {
  if (undo_ < 0) return;
  TerminalUndo::Undo(undo_);
  undo_ = -1;
}

}  // namespace host

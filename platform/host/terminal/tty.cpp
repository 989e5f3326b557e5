// Terminal modes and queries through termios and escape sequences.
#include "platform/host/terminal/tty.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/terminal/terminal_undo.h"

namespace host {

std::optional<std::string> TerminalRefusal(int in_fd, int out_fd, const char* term) {
  if (!isatty(in_fd) || !isatty(out_fd)) {
    return "standard input and output must be a terminal (or use --headless)";
  }
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
    return "TERM is unset or 'dumb': this terminal cannot show the test";
  }
  const auto size = QueryTerminalSize(out_fd);
  if (!size) return "cannot read the terminal's size";
  if (size->cols < kSmallestTerminal.cols || size->rows < kSmallestTerminal.rows) {
    return "the terminal is " + std::to_string(size->cols) + "x" + std::to_string(size->rows) +
           "; the test needs at least " + std::to_string(kSmallestTerminal.cols) + "x" +
           std::to_string(kSmallestTerminal.rows);
  }
  return std::nullopt;
}

std::optional<TerminalSize> QueryTerminalSize(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
  return TerminalSize{ws.ws_col, ws.ws_row};
}

RawMode::RawMode(int fd) : fd_(fd) {
  tcgetattr(fd_, &saved_);
  Enter();
}

namespace {

termios RawOf(termios mode) {
  mode.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  mode.c_oflag &= ~tcflag_t(OPOST);
  mode.c_cflag |= CS8;
  // Ctrl-C and Ctrl-Z arrive as bytes: the host gives them their PC meaning.
  mode.c_lflag &= ~tcflag_t(ECHO | ICANON | IEXTEN | ISIG);
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  return mode;
}

// The user's colours, cursor and screen come back, in that order.
constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l";

}  // namespace

void RawMode::Enter() {
  if (undo_ >= 0) return;
  const termios raw = RawOf(saved_);
  undo_ = TerminalUndo::PushMode(fd_, saved_);
  // Keys typed ahead stay: the program reads them as the PC's BIOS would have.
  tcsetattr(fd_, TCSANOW, &raw);
}

void RawMode::Retake() {
  if (undo_ < 0) return Enter();
  const termios raw = RawOf(saved_);
  tcsetattr(fd_, TCSANOW, &raw);
}

void RawMode::Leave() {
  TerminalUndo::Undo(undo_);
  undo_ = -1;
}

void AlternateScreen::Enter() {
  if (undo_ >= 0) return;
  undo_ = TerminalUndo::PushWrite(fd_, kLeaveScreen);
  WriteAll(fd_, kEnterScreen);
}

void AlternateScreen::Retake() {
  if (undo_ < 0) return Enter();
  // Out and in again: whatever was written meanwhile stays on the screen it
  // was written on, and the user's cursor is saved afresh.
  WriteAll(fd_, std::string(kLeaveScreen) + std::string(kEnterScreen));
}

void AlternateScreen::Leave() {
  TerminalUndo::Undo(undo_);
  undo_ = -1;
}

std::optional<ParsedReport> ParseCursorReport(std::string_view bytes) {
  // No terminal is wider or taller than its size field can say.
  constexpr int kLargest = 65535;
  if (!bytes.starts_with("\x1b[")) return std::nullopt;
  std::size_t at = 2;
  bool in_range = true;
  int numbers[2] = {0, 0};
  for (int n = 0; n < 2; ++n) {
    const std::size_t first = at;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
      if (numbers[n] <= kLargest) numbers[n] = numbers[n] * 10 + (bytes[at] - '0');
      ++at;
    }
    if (at == first || at == bytes.size()) return std::nullopt;
    if (numbers[n] < 1 || numbers[n] > kLargest) in_range = false;
    if (bytes[at] != (n == 0 ? ';' : 'R')) return std::nullopt;
    ++at;
  }
  ParsedReport report;
  report.length = at;
  if (in_range) report.place = {numbers[1], numbers[0]};
  return report;
}

CursorReport QueryCursorPlace(int in_fd, int out_fd, std::chrono::milliseconds timeout) {
  constexpr std::size_t kMostTypedAhead = 4096;
  CursorReport report;
  WriteAll(out_fd, "\x1b[6n");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string got;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd pfd{in_fd, POLLIN, 0};
    if (poll(&pfd, 1, int(left.count())) <= 0) break;
    char buffer[256];
    const ssize_t n = read(in_fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, std::size_t(n));
    if (got.size() > kMostTypedAhead) break;  // a paste, not an answer
    for (std::size_t start = got.find("\x1b["); start != std::string::npos;
         start = got.find("\x1b[", start + 1)) {
      const auto parsed = ParseCursorReport(std::string_view(got).substr(start));
      if (!parsed) continue;
      // A report with impossible numbers is the terminal's answer all the
      // same: it is no key, and the place stays unknown.
      report.place = parsed->place;
      report.typed_ahead = got.substr(0, start) + got.substr(start + parsed->length);
      return report;
    }
  }
  report.typed_ahead = got;
  return report;
}

}  // namespace host

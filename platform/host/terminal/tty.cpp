// Terminal modes and queries through termios and escape sequences.
#include "platform/host/terminal/tty.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

std::optional<std::string> TerminalRefusal(int in_fd, int out_fd, const char* term) {
  if (!isatty(in_fd) || !isatty(out_fd)) {
    return "standard input and output must be a terminal (to run without one, use --headless)";
  }
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
    return "TERM is unset or 'dumb': this terminal cannot show the test";
  }
  const auto size = QueryTerminalSize(out_fd);
  if (!size) return "cannot read the terminal's size";
  if (size->cols < 80 || size->rows < 25) {
    return "the terminal is " + std::to_string(size->cols) + "x" + std::to_string(size->rows) +
           "; the test needs at least 80x25";
  }
  return std::nullopt;
}

std::optional<TerminalSize> QueryTerminalSize(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
  return TerminalSize{ws.ws_col, ws.ws_row};
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal has gone; nothing more can be shown
    bytes.remove_prefix(std::size_t(n));
  }
}

RawMode::RawMode(int fd) : fd_(fd) {
  tcgetattr(fd_, &saved_);
  Enter();
}

void RawMode::Enter() {
  if (raw_) return;
  termios raw = saved_;
  raw.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~tcflag_t(OPOST);
  raw.c_cflag |= CS8;
  // Ctrl-C and Ctrl-Z arrive as bytes: the host gives them their PC meaning.
  raw.c_lflag &= ~tcflag_t(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // Keys typed ahead stay: the program reads them as the PC's BIOS would have.
  tcsetattr(fd_, TCSANOW, &raw);
  raw_ = true;
}

void RawMode::Leave() {
  if (!raw_) return;
  // Keys the program did not read are not handed on to the shell.
  tcsetattr(fd_, TCSAFLUSH, &saved_);
  raw_ = false;
}

void AlternateScreen::Enter() {
  if (entered_) return;
  WriteAll(fd_, "\x1b[?1049h\x1b[?25l");
  entered_ = true;
}

void AlternateScreen::Leave() {
  if (!entered_) return;
  WriteAll(fd_, "\x1b[0m\x1b[?25h\x1b[?1049l");
  entered_ = false;
}

CursorReport QueryCursorPlace(int in_fd, int out_fd, std::chrono::milliseconds timeout) {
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
    // The report is ESC [ row ; col R.
    const std::size_t start = got.rfind("\x1b[");
    if (start == std::string::npos) continue;
    const std::size_t end = got.find('R', start);
    if (end == std::string::npos) continue;
    int row = 0, col = 0;
    if (std::sscanf(got.c_str() + start, "\x1b[%d;%dR", &row, &col) == 2 && row > 0 && col > 0) {
      report.place = {col, row};
      report.typed_ahead = got.substr(0, start) + got.substr(end + 1);
      return report;
    }
  }
  report.typed_ahead = got;
  return report;
}

}  // namespace host

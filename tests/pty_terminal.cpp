// The pseudo-terminal and libvterm behind the terminal tests.
#include "tests/pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>

#include "platform/host/core/cp437.h"

namespace testing_pty {

PtyTerminal::PtyTerminal(int cols, int rows) : cols_(cols), rows_(rows) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  callbacks_.settermprop = &PtyTerminal::SetTermProp;
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  vterm_screen_reset(screen_, 1);
  vterm_output_set_callback(vt_, &PtyTerminal::Answer, this);
}

PtyTerminal::~PtyTerminal() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  vterm_free(vt_);
}

int PtyTerminal::SetTermProp(VTermProp prop, VTermValue* value, void* self) {
  auto* t = static_cast<PtyTerminal*>(self);
  if (prop == VTERM_PROP_CURSORVISIBLE) t->cursor_visible_ = value->boolean;
  if (prop == VTERM_PROP_ALTSCREEN) t->altscreen_ = value->boolean;
  return 1;
}

// The emulator's answers, such as the cursor position report, go back to the program.
void PtyTerminal::Answer(const char* bytes, size_t len, void* self) {
  auto* t = static_cast<PtyTerminal*>(self);
  if (t->master_ >= 0) [[maybe_unused]]
    ssize_t n = write(t->master_, bytes, len);
}

void PtyTerminal::Show(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

void PtyTerminal::Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  StartProgram(TONALUX_BINARY, args, env);
}

void PtyTerminal::StartProgram(const std::string& path, const std::vector<std::string>& args,
                               const std::vector<std::string>& env) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols_);
  ws.ws_row = static_cast<unsigned short>(rows_);
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("COLORTERM", "truecolor", 1);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    // The crashes that tests provoke leave no core files behind.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  if (pid_ > 0) slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

void PtyTerminal::Send(std::string_view bytes) {
  [[maybe_unused]] ssize_t n = write(master_, bytes.data(), bytes.size());
}

bool PtyTerminal::Paste(std::string_view bytes, int stall_ms) {
  const int flags = fcntl(master_, F_GETFL);
  fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  auto stalled_since = std::chrono::steady_clock::now();
  while (!bytes.empty() && !status_) {
    const ssize_t n = write(master_, bytes.data(), std::min<std::size_t>(bytes.size(), 4096));
    if (n > 0) {
      bytes.remove_prefix(std::size_t(n));
      stalled_since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - stalled_since >
               std::chrono::milliseconds(stall_ms)) {
      break;
    }
    Pump(n > 0 ? 0 : 1);
  }
  fcntl(master_, F_SETFL, flags);
  return bytes.empty();
}

void PtyTerminal::Pump(int timeout_ms) {
  pollfd pfd{master_, POLLIN, 0};
  if (poll(&pfd, 1, timeout_ms) > 0) {
    char buffer[8192];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, std::size_t(n));
      vterm_input_write(vt_, buffer, std::size_t(n));
    }
  }
  if (!status_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  }
}

bool PtyTerminal::RunUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    Pump(10);
  }
  return done();
}

std::optional<int> PtyTerminal::WaitExit(int timeout_ms) {
  RunUntil([&] { return status_.has_value(); }, timeout_ms);
  for (int i = 0; i < 20; ++i) Pump(5);  // what it wrote last
  return status_;
}

std::optional<long> PtyTerminal::PeakRssKib() const {
  // The kernel's high-water mark of the program's own memory, set afresh at
  // its exec (the fork's copy of the test's memory does not count).
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

void PtyTerminal::Kill(int signo) { kill(pid_, signo); }

void PtyTerminal::Stop() {
  kill(pid_, SIGSTOP);
  int status = 0;
  if (waitpid(pid_, &status, WUNTRACED) == pid_ && !WIFSTOPPED(status)) status_ = status;
}

void PtyTerminal::Resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  vterm_set_size(vt_, rows, cols);
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &ws);  // the kernel tells the program with SIGWINCH
}

termios PtyTerminal::Mode() const {
  termios mode{};
  tcgetattr(master_, &mode);  // on Linux, the mode of the program's side
  return mode;
}

std::string PtyTerminal::PendingInput() {
  std::string pending;
  char buffer[256];
  for (;;) {
    const ssize_t n = read(slave_, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, std::size_t(n));
  }
  return pending;
}

VTermScreenCell PtyTerminal::Cell(int col, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
  return cell;
}

char32_t PtyTerminal::Glyph(int col, int row) const {
  const char32_t c = Cell(col, row).chars[0];
  return c == 0 ? U' ' : c;
}

std::string PtyTerminal::RowText(int row) const {
  std::string text;
  for (int col = 1; col <= cols_; ++col) host::AppendUtf8(text, Glyph(col, row));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

machine::Rgb PtyTerminal::Fore(int col, int row) const {
  VTermColor color = Cell(col, row).fg;
  vterm_screen_convert_color_to_rgb(screen_, &color);
  return {color.rgb.red, color.rgb.green, color.rgb.blue};
}

machine::Rgb PtyTerminal::Back(int col, int row) const {
  VTermColor color = Cell(col, row).bg;
  vterm_screen_convert_color_to_rgb(screen_, &color);
  return {color.rgb.red, color.rgb.green, color.rgb.blue};
}

bool PtyTerminal::DefaultColors(int col, int row) const {
  const VTermScreenCell cell = Cell(col, row);
  return VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
}

int PtyTerminal::CursorCol() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

int PtyTerminal::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

}  // namespace testing_pty

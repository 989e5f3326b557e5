// The real-clock host: waits sleep until their deadline, the screen is drawn
// when the program waits, and keys come from the terminal's bytes.
#include "platform/host/terminal/terminal_host.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "platform/host/core/cp437.h"
#include "platform/host/core/ear_titles.h"
#include "platform/host/core/exit_codes.h"
#include "platform/host/real_time/real_time_core.h"
#include "platform/host/run/real_time_run.h"
#include "platform/host/signals/ending_signals.h"
#include "platform/host/signals/give_back.h"
#include "platform/host/terminal/colors.h"
#include "platform/host/terminal/job_control.h"
#include "platform/host/terminal/key_decoder.h"
#include "platform/host/terminal/renderer.h"
#include "platform/host/terminal/signal_watch.h"
#include "platform/host/terminal/terminal_title.h"
#include "platform/host/terminal/terminal_undo.h"
#include "platform/host/terminal/tty.h"
#include "platform/machine/machine.h"

namespace host {

namespace {

using machine::Nanos;

// The terminal's screen and keys on the real-clock core.
class TerminalFrontend final : public RealTimeFrontend {
 public:
  TerminalFrontend(int in_fd, int out_fd, ColorMode mode, RawMode& raw, AlternateScreen& screen,
                   TerminalTitle& title, SignalWatch& signals, const RunClock& clock)
      : in_(in_fd),
        out_(out_fd),
        renderer_(mode),
        raw_(raw),
        screen_(screen),
        title_(title),
        signals_(signals),
        clock_(clock) {
    if (const auto size = QueryTerminalSize(out_)) renderer_.Resize(size->cols, size->rows);
  }

  // Keys typed before the PC booted reach its keyboard at the first look at it.
  void TypeAhead(std::string_view bytes) { type_ahead_ = bytes; }
  // The user's screen as the PC booted with it: every cell this one.
  void UsersScreen(Word stand_in) { users_screen_.fill(stand_in); }

  void Present(const Screen& screen) override {
    const std::string bytes = renderer_.Draw(screen);
    if (!bytes.empty()) WriteAll(out_, bytes);
  }

  void Await(Nanos deadline) override {
    // A lone ESC held by the decoder is due at its own time.
    if (decoder_.Pending())
      deadline = std::min(deadline, decoder_.Deadline() * machine::kNanosPerMs);
    Sleep(deadline >= kNoDeadline ? -1 : std::max<Nanos>(0, deadline - clock_.ReadNs()));
  }

  void Poll(RealTimeCore& core) override {
    HandleSignals(core);
    NoteUsersScreen();
    DeliverTypeAhead(core);
    ReadInput(core);
    Deliver(core, decoder_.Expire(NowMs()));
  }

  void BusCycle(RealTimeCore& core) override {
    if (SignalWatch::Arrived()) HandleSignals(core);
  }

 private:
  std::int64_t NowMs() const { return clock_.ReadNs() / machine::kNanosPerMs; }

  // Once the user's screen is back whole, with blinking on as the program
  // found it, what the program writes from then on is its own, to be left on
  // the user's terminal: from that moment the PC records the cells written.
  void NoteUsersScreen() {
    const bool shown = machine::Pc().adapter.blink && UsersScreenShown();
    if (shown && !users_screen_shown_) machine::Pc().memory.ForgetScreenWrites();
    users_screen_shown_ = shown;
  }

  bool UsersScreenShown() const {
    for (int row = 0; row < machine::kRows; ++row) {
      for (int col = 0; col < machine::kColumns; ++col) {
        if (machine::ScreenCell(col, row) != users_screen_[machine::CellIndex(col, row)]) {
          return false;
        }
      }
    }
    return true;
  }

  void DeliverTypeAhead(RealTimeCore& core) {
    if (type_ahead_.empty()) return;
    Deliver(core, decoder_.Feed(type_ahead_, NowMs()));
    type_ahead_.clear();
  }

  void Redraw(RealTimeCore& core) {
    if (const auto size = QueryTerminalSize(out_)) renderer_.Resize(size->cols, size->rows);
    renderer_.Invalidate();
    core.Redraw();
  }

  // Until the time or a key or signal, whichever comes first; ns < 0: no time.
  void Sleep(Nanos ns) {
    pollfd fds[3] = {
        {in_, POLLIN, 0}, {signals_.WakeFd(), POLLIN, 0}, {EndingSignals::WakeFd(), POLLIN, 0}};
    timespec timeout{};
    timespec* wait = nullptr;
    if (ns >= 0) {
      timeout.tv_sec = ns / 1'000'000'000;
      timeout.tv_nsec = ns % 1'000'000'000;
      wait = &timeout;
    }
    ppoll(fds, 3, wait, nullptr);
  }

  void ReadInput(RealTimeCore& core) {
    for (;;) {
      // A signal that has arrived is handled before more keys are taken: a
      // run it ends leaves those keys unread, for the shell.
      if (SignalWatch::Arrived() || EndingSignals::Asked() != 0) return;
      pollfd pfd{in_, POLLIN, 0};
      if (poll(&pfd, 1, 0) <= 0) return;
      char buffer[512];
      const ssize_t n = read(in_, buffer, sizeof buffer);
      if (n == 0) throw EndedBySignal{SIGHUP};  // the terminal has gone
      if (n < 0) return;
      Deliver(core, decoder_.Feed(std::span(buffer, std::size_t(n)), NowMs()));
    }
  }

  void Deliver(RealTimeCore& core, const std::vector<TerminalInput>& inputs) {
    // Ctrl-Z typed many times before the stop is one stop.
    bool stopped = false;
    for (const TerminalInput& input : inputs) {
      switch (input.kind) {
        case TerminalInput::Kind::Key: core.Type(input.key); break;
        case TerminalInput::Kind::Break: core.Break(); break;
        case TerminalInput::Kind::Suspend:
          if (!stopped) Stop(core, SIGTSTP);
          stopped = true;
          break;
      }
    }
  }

  // A stop as the signal's default would make it, with the terminal given
  // back meanwhile and the clock and tone held. Where the stop would be
  // discarded (the run leads its session) nothing at all is done: the
  // terminal stays raw, so that no input, ^S above all, takes its cooked
  // meaning for a moment.
  void Stop(RealTimeCore& core, int signo) {
    if (!StopWouldTakeEffect()) return;
    core.Pause();
    // In the background the terminal is the shell's, and left as it is.
    if (InForeground(in_)) {
      title_.Leave();
      screen_.Leave();
      raw_.Leave();
    }
    if (signals_.StopProcess(signo)) ++continues_taken_;
    TakeBack(core);
  }

  // Continued, by the shell's fg or bg or by anyone's SIGCONT, after a stop
  // of the host's or a SIGSTOP, which no process can catch and after which
  // the shell has put back its own mode: the terminal is taken again whole.
  // Continued in the background, the run stops again until it is brought to
  // the foreground, as a program that needs the terminal does.
  void TakeBack(RealTimeCore& core) {
    while (!InForeground(in_) && StopWouldTakeEffect()) {
      core.Pause();
      if (signals_.StopProcess(SIGTTOU)) ++continues_taken_;
    }
    raw_.Retake();
    screen_.Retake();
    title_.Retake();
    Redraw(core);
    core.Resume();
  }

  void HandleSignals(RealTimeCore& core) {
    if (!SignalWatch::Arrived()) return;
    for (const int signo : signals_.Take()) {
      switch (signo) {
        case SIGWINCH: Redraw(core); break;
        case SIGCONT:
          // The continuing of a stop of the host's own is taken already.
          if (continues_taken_ > 0) {
            --continues_taken_;
          } else {
            core.HoldFromLastDeadline();
            TakeBack(core);
          }
          break;
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU: Stop(core, signo); break;
        default: throw EndedBySignal{signo};
      }
    }
  }

  int in_;
  int out_;
  Renderer renderer_;
  RawMode& raw_;
  AlternateScreen& screen_;
  TerminalTitle& title_;
  SignalWatch& signals_;
  const RunClock& clock_;
  KeyDecoder decoder_;
  std::string type_ahead_;
  std::array<Word, machine::kScreenCells> users_screen_{};
  bool users_screen_shown_ = true;  // as the PC booted
  int continues_taken_ = 0;         // SIGCONTs whose taking back is done
};

// What the program left on the user's screen: every cell it wrote after the
// user's screen came back, spaces too, written on the user's terminal relative
// to the user's cursor, in the program's colours, the user's own for attribute
// 07h. Every other cell keeps what the user's terminal shows there.
std::string ProgramsMarks(const Screen& frame, const machine::CellMask& written,
                          int user_virtual_row, ColorMode mode) {
  std::string out;
  int at_row = user_virtual_row;  // the terminal's cursor is on the user's row, column 1
  out += "\r";
  for (int row = 1; row <= machine::kRows; ++row) {
    int last = 0;
    for (int col = machine::kColumns; col >= 1; --col) {
      if (written.test(machine::CellIndex(col - 1, row - 1))) {
        last = col;
        break;
      }
    }
    if (last == 0) continue;
    if (row < at_row) out += "\x1b[" + std::to_string(at_row - row) + "A";
    for (; at_row < row; ++at_row) out += "\n";
    at_row = row;
    int col_at = 1;
    for (int col = 1; col <= last; ++col) {
      const std::size_t i = machine::CellIndex(col - 1, row - 1);
      if (!written.test(i)) continue;
      const Word cell = frame.cells[i];
      if (col != col_at) out += "\x1b[" + std::to_string(col) + "G";
      out += SgrFor(LookOf(Byte(cell >> 8), frame.palette, false), mode);
      AppendUtf8(out, Cp437Glyph(Byte(cell)));
      col_at = col + 1;
    }
    out += "\x1b[0m\r";
  }
  // The shell's prompt goes on the line after the last one written.
  out += "\n";
  return out;
}

}  // namespace

int VirtualRowOf(int terminal_row, int terminal_rows) {
  if (terminal_row >= terminal_rows) return machine::kRows;
  return std::min(terminal_row, machine::kRows - 1);
}

namespace {

// The terminal around the run: raw, on its alternate screen, until the run
// ends; then the program's marks or report on the user's own screen.
class TerminalHost final : public RealTimeHost {
 public:
  TerminalHost(int in, int out, Ear ear)
      : in_(in),
        out_(out),
        mode_(ColorModeFromEnvironment(std::getenv("COLORTERM"), std::getenv("TERM"))),
        ear_(ear) {}

  RealTimeFrontend& Enter(const RunClock& clock, machine::BootConfig& boot) override {
    const TerminalSize size = *QueryTerminalSize(out_);
    signals_.emplace(in_);
    raw_.emplace(in_);
    const CursorReport report = QueryCursorPlace(in_, out_, std::chrono::milliseconds(250));
    const auto [user_col, user_row] = report.place.value_or(std::pair{1, 1});
    user_virtual_row_ = VirtualRowOf(user_row, size.rows);
    boot.cursor_col = std::min(user_col, machine::kColumns);
    boot.cursor_row = user_virtual_row_;
    screen_.emplace(out_);
    title_.emplace(out_, TestingTitle(ear_),
                   KeepsTitleStack(std::getenv("TMUX"), std::getenv("VTE_VERSION"),
                                   std::getenv("XTERM_VERSION")));
    frontend_.emplace(in_, out_, mode_, *raw_, *screen_, *title_, *signals_, clock);
    frontend_->TypeAhead(report.typed_ahead);
    frontend_->UsersScreen(Word(' ' | (boot.user_attr << 8)));
    return *frontend_;
  }

  // The user's screen comes back. The terminal stays raw until the farewell
  // is written: keys still arriving (the rest of a paste) must not take their
  // cooked meaning meanwhile, ^S stopping the output and the farewell's write
  // with it for good, ^\ ending the process.
  void Leave(machine::Nanos end) override {
    final_frame_ = CaptureScreen(end);
    written_ = machine::Pc().memory.ScreenWrites();
    frontend_.reset();
    title_.reset();
    screen_.reset();
  }

  // Placed from the user's cursor, before any failure is told; written raw,
  // every line ending in its own carriage return.
  void Farewell(const machine::ProgramExit& exit, RealTimeFrontend& /*frontend*/) override {
    if (exit.report.empty()) {
      WriteAll(out_, ProgramsMarks(final_frame_, written_, user_virtual_row_, mode_));
    } else {
      WriteAll(out_, exit.report + "\r\n");
    }
  }

  // The user's mode comes back, and the signals.
  void Close() override {
    raw_.reset();
    signals_.reset();
  }

 private:
  int in_;
  int out_;
  ColorMode mode_;
  // A fault gives the terminal back from the handler.
  GiveBackStep undo_{TerminalUndo::UndoAllFromSignal};
  std::optional<SignalWatch> signals_;
  std::optional<RawMode> raw_;
  std::optional<AlternateScreen> screen_;
  std::optional<TerminalTitle> title_;
  std::optional<TerminalFrontend> frontend_;
  Ear ear_;
  int user_virtual_row_ = 1;
  Screen final_frame_;
  machine::CellMask written_;
};

}  // namespace

HostFiles TerminalFiles() {
  return {HostKind::Terminal,
          {{HostFile::Use::Held, "the terminal", "-"},
           {HostFile::Use::Held, "the terminal", "/dev/tty"}}};
}

int RunInTerminal(const Options& options, const std::function<void()>& program, CheckUpMark* mark) {
  const int in = STDIN_FILENO;
  const int out = STDOUT_FILENO;
  if (const auto refusal = TerminalRefusal(in, out, std::getenv("TERM"))) {
    std::cerr << "tonalux: " << *refusal << "\n";
    return kExitUsage;
  }
  TerminalHost host(in, out, options.sound.ear);
  return RunRealTime(options, TerminalFiles(), host, program, mark);
}

}  // namespace host

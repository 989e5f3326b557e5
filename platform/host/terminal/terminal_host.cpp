// The real-clock host: waits sleep until their deadline, the screen is drawn
// when the program waits, and keys come from the terminal's bytes.
#include "platform/host/terminal/terminal_host.h"

#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "platform/host/cp437.h"
#include "platform/host/outputs.h"
#include "platform/host/sound_card/sdl_speaker.h"
#include "platform/host/terminal/colors.h"
#include "platform/host/terminal/fatal_signals.h"
#include "platform/host/terminal/key_decoder.h"
#include "platform/host/terminal/renderer.h"
#include "platform/host/terminal/signals.h"
#include "platform/host/terminal/tty.h"
#include "platform/machine/machine.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;
using machine::Nanos;

// The display's frame rate: no drawing comes sooner than this after the last.
constexpr Nanos kFramePeriod = machine::kFramePeriod;
constexpr Nanos kNeverNs = INT64_MAX / 2;
// Up to this much after a wait's deadline, the program is taken to have run on
// at once, as it does on the virtual PC.
constexpr Nanos kCatchUpWindow = 2'000'000;

// A signal that ends the run: the host cleans up, then dies by it.
struct EndedBySignal {
  int signo;
};

class TerminalHost final : public machine::Host {
 public:
  TerminalHost(int in_fd, int out_fd, ColorMode mode, RawMode& raw, AlternateScreen& screen,
               SignalWatch& signals, Clock::time_point start, SdlSpeaker* speaker)
      : in_(in_fd),
        out_(out_fd),
        renderer_(mode),
        raw_(raw),
        screen_(screen),
        signals_(signals),
        start_(start),
        speaker_(speaker) {
    if (const auto size = QueryTerminalSize(out_)) renderer_.Resize(size->cols, size->rows);
  }

  // Keys typed before the PC booted reach its keyboard at the first look at it.
  void TypeAhead(std::string_view bytes) { type_ahead_ = bytes; }
  // The user's screen as the PC booted with it: every cell this one.
  void UsersScreen(Word stand_in) { users_screen_.fill(stand_in); }

  Nanos Now() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count();
  }

  void BusCycle() override {
    if (SignalWatch::Arrived()) HandleSignals();
  }

  void Wait(Nanos duration) override {
    // A wait that follows the last one at once starts where that one was due to
    // end: the host's own lateness in waking is not added to the program's time.
    Nanos start = Now();
    if (last_deadline_ && start - *last_deadline_ < kCatchUpWindow) start = *last_deadline_;
    const Nanos deadline = start + duration;
    WaitUntil(deadline);
    last_deadline_ = deadline;
  }

  void WaitUntil(Nanos deadline) {
    for (;;) {
      HandleSignals();
      NoteUsersScreen();
      DeliverTypeAhead();
      const Nanos now = Now();
      PresentIfDue(now);
      if (now >= deadline) return;
      Sleep(std::min(deadline, NextWake()) - now);
    }
  }

  void WaitForKey() override {
    last_deadline_.reset();
    for (;;) {
      HandleSignals();
      NoteUsersScreen();
      DeliverTypeAhead();
      PresentIfDue(Now());
      if (!machine::Pc().keyboard.Empty()) return;
      const Nanos wake = NextWake();
      Sleep(wake >= kNeverNs ? -1 : wake - Now());
    }
  }

  void PollKeys() override {
    HandleSignals();
    NoteUsersScreen();
    DeliverTypeAhead();
    ReadInput(Readable::Unknown);
    Deliver(decoder_.Expire(NowMs()));
  }

  void SpeakerChanged(const machine::SpeakerEvent& event) override {
    tones_.push_back(event);
    if (speaker_ != nullptr) speaker_->Play(event);
    if (tone_log_ != nullptr) tone_log_->Log(event);
  }

  // The --tones log, fed a row as each change happens.
  void LogTonesTo(ToneLog* log) { tone_log_ = log; }

  const std::vector<machine::SpeakerEvent>& Tones() const { return tones_; }

 private:
  std::int64_t NowMs() { return Now() / machine::kNanosPerMs; }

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

  void DeliverTypeAhead() {
    if (type_ahead_.empty()) return;
    Deliver(decoder_.Feed(type_ahead_, NowMs()));
    type_ahead_.clear();
  }

  // The next moment something is due: a held-back drawing or a lone ESC.
  Nanos NextWake() {
    Nanos wake = kNeverNs;
    if (frame_dirty_) wake = last_present_ + kFramePeriod;
    if (decoder_.Pending()) wake = std::min(wake, decoder_.Deadline() * machine::kNanosPerMs);
    return wake;
  }

  void PresentIfDue(Nanos now) {
    Deliver(decoder_.Expire(NowMs()));
    const Screen frame = CaptureScreen(now);
    frame_dirty_ = !drawn_once_ || !SameDisplay(frame, last_frame_);
    if (!frame_dirty_ || now < last_present_ + kFramePeriod) return;
    const std::string bytes = renderer_.Draw(frame);
    if (!bytes.empty()) WriteAll(out_, bytes);
    last_frame_ = frame;
    drawn_once_ = true;
    frame_dirty_ = false;
    last_present_ = now;
  }

  void Redraw() {
    if (const auto size = QueryTerminalSize(out_)) renderer_.Resize(size->cols, size->rows);
    renderer_.Invalidate();
    drawn_once_ = false;
    last_present_ = -kFramePeriod;
  }

  void Sleep(Nanos ns) {
    pollfd fds[2] = {{in_, POLLIN, 0}, {signals_.WakeFd(), POLLIN, 0}};
    timespec timeout{};
    timespec* wait = nullptr;
    if (ns >= 0) {
      timeout.tv_sec = ns / 1'000'000'000;
      timeout.tv_nsec = ns % 1'000'000'000;
      wait = &timeout;
    }
    // A signal that arrived with the keys goes first: a run it ends leaves
    // those keys unread, for the shell.
    if (ppoll(fds, 2, wait, nullptr) > 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0) {
      ReadInput(Readable::Known);
    }
  }

  enum class Readable { Known, Unknown };

  void ReadInput(Readable readable) {
    for (;;) {
      // A signal that has arrived is handled before more keys are taken.
      if (SignalWatch::Arrived()) return;
      if (readable == Readable::Unknown) {
        pollfd pfd{in_, POLLIN, 0};
        if (poll(&pfd, 1, 0) <= 0) return;
      }
      char buffer[512];
      const ssize_t n = read(in_, buffer, sizeof buffer);
      if (n == 0) throw EndedBySignal{SIGHUP};  // the terminal has gone
      if (n < 0) return;
      Deliver(decoder_.Feed(std::span(buffer, std::size_t(n)), NowMs()));
      readable = Readable::Unknown;
    }
  }

  void Deliver(const std::vector<TerminalInput>& inputs) {
    for (const TerminalInput& input : inputs) {
      switch (input.kind) {
        case TerminalInput::Kind::Key: machine::Pc().keyboard.Type(input.key); break;
        case TerminalInput::Kind::Break: machine::Pc().keyboard.Break(); break;
        case TerminalInput::Kind::Suspend: Suspend(); break;
      }
    }
  }

  void Suspend() {
    const std::uint32_t divisor = machine::Pc().reported_divisor;
    if (divisor != 0) SpeakerChanged({Now(), 0});
    screen_.Leave();
    raw_.Leave();
    signals_.StopProcess();
    raw_.Enter();
    screen_.Enter();
    if (divisor != 0) SpeakerChanged({Now(), divisor});
    Redraw();
  }

  void HandleSignals() {
    if (!SignalWatch::Arrived()) return;
    for (const int signo : signals_.Take()) {
      switch (signo) {
        case SIGWINCH:
        case SIGCONT: Redraw(); break;
        case SIGTSTP: Suspend(); break;
        default: throw EndedBySignal{signo};
      }
    }
  }

  int in_;
  int out_;
  Renderer renderer_;
  RawMode& raw_;
  AlternateScreen& screen_;
  SignalWatch& signals_;
  Clock::time_point start_;
  SdlSpeaker* speaker_;
  KeyDecoder decoder_;
  std::string type_ahead_;
  std::array<Word, machine::kScreenCells> users_screen_{};
  bool users_screen_shown_ = true;  // as the PC booted
  Screen last_frame_;
  bool drawn_once_ = false;
  bool frame_dirty_ = true;
  Nanos last_present_ = -kFramePeriod;
  std::optional<Nanos> last_deadline_;
  std::vector<machine::SpeakerEvent> tones_;
  ToneLog* tone_log_ = nullptr;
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

int RunInTerminal(const Options& options, const std::function<void()>& program) {
  const int in = STDIN_FILENO;
  const int out = STDOUT_FILENO;
  if (const auto refusal = TerminalRefusal(in, out, std::getenv("TERM"))) {
    std::cerr << "tonalux: " << *refusal << "\n";
    return kExitUsage;
  }
  // From here on a fatal signal gives back whatever the host has changed.
  const FatalSignals fatal_signals;
  auto opened = RunOutputs::Open(options, HostKind::Terminal);
  if (const auto* refusal = std::get_if<Refusal>(&opened)) {
    std::cerr << "tonalux: " << refusal->message << "\n";
    return refusal->exit_code;
  }
  RunOutputs& outputs = std::get<RunOutputs>(opened);
  const Clock::time_point start = Clock::now();
  std::unique_ptr<SdlSpeaker> speaker;
  if (options.audio == AudioOutput::Sdl) {
    auto device = SdlSpeaker::Open(options.sound, start);
    if (std::holds_alternative<std::string>(device)) {
      std::cerr << "tonalux: no usable audio device; --audio none runs silently\n";
      return kExitNoAudio;
    }
    speaker = std::move(std::get<std::unique_ptr<SdlSpeaker>>(device));
  }
  if (const auto refusal = outputs.Begin()) {
    std::cerr << "tonalux: " << refusal->message << "\n";
    return refusal->exit_code;
  }
  const ColorMode mode = ColorModeFromEnvironment(std::getenv("COLORTERM"), std::getenv("TERM"));
  const TerminalSize size = *QueryTerminalSize(out);
  // Waits end as close to their deadline as the kernel can manage.
  prctl(PR_SET_TIMERSLACK, 1UL);

  machine::ProgramExit exit;
  std::optional<int> died_by;
  int user_virtual_row = 1;
  Screen final_frame;
  machine::CellMask written;
  std::vector<machine::SpeakerEvent> tones;
  Nanos end = 0;
  {
    SignalWatch signals;
    RawMode raw(in);
    const CursorReport report = QueryCursorPlace(in, out, std::chrono::milliseconds(250));
    const auto [user_col, user_row] = report.place.value_or(std::pair{1, 1});
    user_virtual_row = VirtualRowOf(user_row, size.rows);

    machine::BootConfig boot;
    boot.cursor_col = std::min(user_col, machine::kColumns);
    boot.cursor_row = user_virtual_row;
    AlternateScreen screen(out);
    TerminalHost terminal(in, out, mode, raw, screen, signals, start, speaker.get());
    terminal.TypeAhead(report.typed_ahead);
    terminal.LogTonesTo(outputs.Tones());
    terminal.UsersScreen(Word(' ' | (boot.user_attr << 8)));
    try {
      exit = machine::RunProgram(terminal, boot, program);
    } catch (const EndedBySignal& ended) {
      died_by = ended.signo;
    }
    final_frame = CaptureScreen(terminal.Now());
    written = machine::Pc().memory.ScreenWrites();
    tones = terminal.Tones();
    end = terminal.Now();
    // Leaving the scope gives the user's screen and mode back, and the signals.
  }
  speaker.reset();  // silenced, its ramp played out, the device closed
  const std::vector<std::string> failures = outputs.Finish(tones, end, options.sound);
  const auto tell_failures = [&failures] {
    for (const std::string& failure : failures) std::cerr << "tonalux: " << failure << "\n";
  };
  if (died_by) {
    tell_failures();
    SignalWatch::DieBy(*died_by);
  }
  if (exit.report.empty()) {
    WriteAll(out, ProgramsMarks(final_frame, written, user_virtual_row, mode));
  } else {
    WriteAll(out, exit.report + "\r\n");
  }
  // After the farewell, which is placed from the user's cursor.
  tell_failures();
  return failures.empty() ? exit.code : kExitWriteFailed;
}

}  // namespace host

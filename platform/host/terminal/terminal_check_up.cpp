// The check-up in the terminal: plain lines and single keys, raw, between
// the runs, which take the terminal full-screen as a run does.
#include "platform/host/terminal/terminal_check_up.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <deque>
#include <iostream>

#include "platform/host/core/exit_codes.h"
#include "platform/host/outputs/write_all.h"
#include "platform/host/run/real_time_check_up.h"
#include "platform/host/signals/ending_signals.h"
#include "platform/host/terminal/job_control.h"
#include "platform/host/terminal/key_decoder.h"
#include "platform/host/terminal/signal_watch.h"
#include "platform/host/terminal/terminal_host.h"
#include "platform/host/terminal/tty.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// Keys typed ahead beyond these are dropped: a paste is no answer.
constexpr std::size_t kMostKeysAhead = 16;
// A wait's longest sleep: the signals are looked at at least this often.
constexpr std::chrono::milliseconds kLongestSleep{1000};

// The terminal raw, with its signals watched, between the runs; given back
// around each run, which takes the terminal itself.
class InTheTerminal final : public CheckUpFace {
 public:
  InTheTerminal(int in, int out) : in_(in), out_(out) {}

  void Take() {
    watch_.emplace(in_);
    raw_.emplace(in_);
  }
  void Give() {
    raw_.reset();
    watch_.reset();
  }

  void Say(const std::string& lines) override {
    Write(lines);
    // The last line said, whole or still open, to say again after a stop.
    said_ += lines;
    if (said_.empty()) return;
    const std::size_t last = said_.size() - 1;
    const std::size_t before = said_.rfind('\n', said_[last] == '\n' && last > 0 ? last - 1 : last);
    if (before != std::string::npos) said_.erase(0, before + 1);
  }

  // On standard error, its line ended as the terminal's mode needs.
  void Tell(const std::string& line) override {
    const bool raw = raw_.has_value() && isatty(STDERR_FILENO) == 1;
    WriteAll(STDERR_FILENO, "tonalux: " + line + (raw ? "\r\n" : "\n"));
  }

  // Keys as the run's decoder reads them: Esc alone is Esc, a key that
  // sends a sequence of its own (an arrow) is no answer and is skipped.
  std::optional<char> NextKey(Clock::time_point until) override {
    for (;;) {
      if (const int signo = EndingSignals::Asked()) throw EndedBySignal{signo};
      for (const int signo : watch_->Take()) {
        // The continuing of a stop of the check-up's own is taken already.
        if (signo == SIGCONT && continues_taken_ > 0) {
          --continues_taken_;
        } else if (signo == SIGCONT) {
          TakeBack();
        }
        if (signo == SIGTSTP || signo == SIGTTIN || signo == SIGTTOU) Stop(signo);
      }
      Deliver(decoder_.Expire(NowMs()));
      if (!keys_.empty()) {
        const char key = keys_.front();
        keys_.pop_front();
        return key;
      }
      if (Clock::now() >= until) return std::nullopt;
      // A lone ESC held by the decoder is due at its own time.
      Clock::time_point wake = until;
      if (decoder_.Pending()) {
        wake = std::min(wake, start_ + std::chrono::milliseconds(decoder_.Deadline()));
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
      if (left.count() <= 0) continue;
      pollfd fds[3] = {
          {in_, POLLIN, 0}, {EndingSignals::WakeFd(), POLLIN, 0}, {watch_->WakeFd(), POLLIN, 0}};
      if (poll(fds, 3, int(std::min(left, kLongestSleep).count())) <= 0) continue;
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char bytes[64];
      const ssize_t got = read(in_, bytes, sizeof bytes);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // The terminal has gone: as a hang-up would.
      if (got <= 0) throw EndedBySignal{SIGHUP};
      Deliver(decoder_.Feed(std::span(bytes, std::size_t(got)), NowMs()));
    }
  }

  int Run(const Options& options, CheckUpMark& mark) override {
    // The run's farewell goes on the row of the user's cursor, or the row
    // above it when that is the terminal's last: a blank row that is not the
    // last keeps the lines said before it.
    WriteAll(out_, "\n\x1b[A");
    Give();
    const int exit_code = RunInTerminal(options, program_, &mark);
    Take();
    return exit_code;
  }

  void Program(const std::function<void()>& program) { program_ = program; }

 private:
  std::int64_t NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
  }

  // Ctrl-C ends the check-up as SIGINT would; Ctrl-Z stops it; a key with a
  // character is kept for the next question, as many as a person types ahead.
  void Deliver(const std::vector<TerminalInput>& inputs) {
    for (const TerminalInput& input : inputs) {
      switch (input.kind) {
        case TerminalInput::Kind::Break: throw EndedBySignal{SIGINT};
        case TerminalInput::Kind::Suspend: Stop(SIGTSTP); break;
        case TerminalInput::Kind::Key:
          if (input.key.ch != 0 && keys_.size() < kMostKeysAhead)
            keys_.push_back(char(input.key.ch));
          break;
      }
    }
  }

  // A stop as the signal's default would make it, with the terminal's mode
  // given back meanwhile; none where it would be discarded.
  void Write(const std::string& lines) {
    std::string out;
    for (const char c : lines) {
      if (c == '\n') out += '\r';
      out += c;
    }
    WriteAll(out_, out);
  }

  void Stop(int signo) {
    if (!StopWouldTakeEffect()) return;
    if (InForeground(in_)) raw_->Leave();
    if (watch_->StopProcess(signo)) ++continues_taken_;
    TakeBack();
  }

  // Continued: raw again, once the terminal is the check-up's (in the
  // background it stops until brought to the foreground), and the line the
  // person was at said again below the shell's.
  void TakeBack() {
    while (!InForeground(in_) && StopWouldTakeEffect()) {
      if (watch_->StopProcess(SIGTTOU)) ++continues_taken_;
    }
    raw_->Retake();
    Write("\r" + said_);
  }

  int in_;
  int out_;
  std::function<void()> program_;
  Clock::time_point start_ = Clock::now();
  KeyDecoder decoder_;
  std::deque<char> keys_;
  std::string said_;
  int continues_taken_ = 0;  // SIGCONTs whose taking back is done
  std::optional<SignalWatch> watch_;
  std::optional<RawMode> raw_;
};

}  // namespace

int RunCheckUpInTerminal(const Options& options, const std::function<void()>& program) {
  if (const auto refusal = TerminalRefusal(STDIN_FILENO, STDOUT_FILENO, std::getenv("TERM"))) {
    std::cerr << "tonalux: " << *refusal << "\n";
    return kExitUsage;
  }
  const EndingSignals signals;
  InTheTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
  terminal.Program(program);
  terminal.Take();
  const CheckUpEnd end =
      RunRealTimeCheckUp(options, TerminalFiles(), terminal, CheckUpSeed(options));
  terminal.Give();
  if (end.signo != 0) EndingSignals::DieBy(end.signo);
  return end.exit_code;
}

}  // namespace host

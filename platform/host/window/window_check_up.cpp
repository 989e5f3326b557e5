// The check-up's face in the window: the page drawn by the host in the text
// mode's font and colours, keys from SDL's scan codes as the PC has them,
// and the close button, Ctrl-C and the ending signals as the check-up's end.
#include "platform/host/window/window_check_up.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>

#include "platform/host/core/exit_codes.h"
#include "platform/host/real_time/real_time_core.h"
#include "platform/host/signals/ending_signals.h"
#include "platform/host/window/check_up_screen.h"
#include "platform/host/window/display_lost.h"
#include "platform/host/window/window_keys.h"

namespace host {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The longest a wait goes without looking for a signal: SDL's does not wake
// for one.
constexpr milliseconds kSignalLook{50};
constexpr const char* kTitle = "tonalux: check-up";

class InTheWindow final : public CheckUpFace {
 public:
  InTheWindow(WindowDisplay& display, CheckUpCard& card, const WindowCheckUp& check_up,
              std::vector<std::string> user_screen, const std::function<void()>& program)
      : display_(display),
        card_(card),
        check_up_(check_up),
        user_screen_(std::move(user_screen)),
        program_(program) {}
  ~InTheWindow() override { KeepWhenTheDisplayIsLost(nullptr); }
  InTheWindow(const InTheWindow&) = delete;
  InTheWindow& operator=(const InTheWindow&) = delete;

  void Say(const std::string& lines) override {
    page_.Say(lines);
    Show();
  }

  void Tell(const std::string& line) override { std::cerr << "tonalux: " << line << "\n"; }

  std::optional<char> NextKey(CheckUpCard::Clock::time_point until) override {
    for (;;) {
      if (const int signo = EndingSignals::Asked()) throw EndedBySignal{signo};
      if (const auto key = Drain()) {
        left_ = *key == kCheckUpEsc;
        return key;
      }
      if (card_.Now() >= until) return std::nullopt;
      const nanoseconds idle = std::min<nanoseconds>(card_.IdleUntil(until), kSignalLook);
      if (idle <= nanoseconds::zero()) continue;
      // SDL waits whole milliseconds: the part left, rounded up.
      SDL_WaitEventTimeout(nullptr, int(std::chrono::ceil<milliseconds>(idle).count()));
    }
  }

  int Run(const Options& options, CheckUpMark& mark) override {
    const int exit_code =
        RunCheckUpRunInWindow(options, check_up_.run, display_, user_screen_, mark, program_);
    if (exit_code == kExitWindowClosed || WindowDestroyed()) throw EndedByHost{kExitWindowClosed};
    display_.SetTitle(kTitle);
    // The run drew its own picture: the page is drawn whole again.
    painter_ = TextModePainter();
    Show();
    return exit_code;
  }

  // After a check-up that ended by itself: its last lines stay until a key
  // or the close button; an ending signal is the process's end.
  void KeepUntilDismissed() {
    if (left_) return;
    display_.SetTitle("tonalux: check-up over; a key closes the window");
    Say("Press a key to close the window. ");
    try {
      while (!NextKey(CheckUpCard::Clock::time_point::max())) {
      }
    } catch (const EndedByHost&) {
    }
  }

  void Keeping(std::function<void()> keep) override {
    keep_ = std::move(keep);
    KeepWhenTheDisplayIsLost(&keep_);
  }

 private:
  void Show() {
    const Screen page = page_.Draw();
    const Picture& picture = painter_.Paint(page, BlinkPhase{});
    const CellBlock cells = painter_.Changed();
    Rect changed;
    if (!cells.Empty()) {
      changed = Rect{cells.first_col * kCellWidth, cells.first_row * kCellHeight,
                     (cells.last_col - cells.first_col + 1) * kCellWidth,
                     (cells.last_row - cells.first_row + 1) * kCellHeight};
    }
    display_.Show(picture.rgba, changed);
    picture_ = &picture;
    if (check_up_.watcher != nullptr) check_up_.watcher->Shown(page, display_);
  }

  // The events SDL holds, up to the first key that answers; the rest wait.
  std::optional<char> Drain() {
    std::optional<char> key;
    DrainWindowEvents(display_, keyboard_, picture_, [&key](const PcInput& input) {
      key = Answer(input);
      return key.has_value();
    });
    return key;
  }

  // Ctrl-C (or Ctrl-Break: the PC's break) ends the check-up as it ends a
  // run in the window.
  static std::optional<char> Answer(const PcInput& input) {
    if (input.kind == PcInput::Kind::Break) {
      throw EndedByHost{kExitBreak};
    }
    const char ch = char(input.key.ch);
    if (ch == kCheckUpEsc || ch == ' ' || ch == '\r') return ch;
    if (std::isalnum(static_cast<unsigned char>(ch))) {
      return char(std::tolower(static_cast<unsigned char>(ch)));
    }
    return std::nullopt;
  }

  WindowDisplay& display_;
  CheckUpCard& card_;
  const WindowCheckUp& check_up_;
  std::vector<std::string> user_screen_;
  const std::function<void()>& program_;
  CheckUpPage page_;
  TextModePainter painter_;
  const Picture* picture_ = nullptr;
  WindowKeyboard keyboard_;
  std::function<void()> keep_;
  bool left_ = false;  // the last key was Esc: the person left
};

}  // namespace

int RunCheckUpInWindow(const Options& options, const WindowCheckUp& check_up, std::uint64_t seed,
                       const std::function<void()>& program) {
  auto read = UserScreenOf(options, check_up.run);
  if (const auto* error = std::get_if<UserScreenError>(&read)) {
    std::cerr << "tonalux: " << error->message << "\n";
    return kExitUsage;
  }
  // From here on a signal that asks the check-up to end is noted for it.
  const EndingSignals signals;
  auto window = WindowDisplay::Open(kTitle, {kPictureWidth, kPictureHeight},
                                    PictureScale{options.window_scale}, check_up.run.read_back);
  if (const auto* error = std::get_if<std::string>(&window)) {
    std::cerr << "tonalux: " << *error << "; try --host terminal\n";
    return kExitUsage;
  }
  std::unique_ptr<WindowDisplay> display =
      std::get<std::unique_ptr<WindowDisplay>>(std::move(window));
  NoteTheWindowDestroyed(display->WindowId());
  std::unique_ptr<CheckUpCard> sound_card;
  CheckUpCard* card = check_up.card;
  if (card == nullptr) card = (sound_card = SoundCardForCheckUp()).get();
  CheckUpEnd end;
  {
    InTheWindow face(*display, *card, check_up, std::get<std::vector<std::string>>(std::move(read)),
                     program);
    end = RunRealTimeCheckUp(options, WindowFiles(options), face, seed, card);
    if (end.signo == 0 && end.exit_code != kExitWindowClosed && end.exit_code != kExitBreak) {
      try {
        face.KeepUntilDismissed();
      } catch (const EndedBySignal& ended) {
        end.signo = ended.signo;
      }
    }
  }
  // A window another client destroyed is not closed again (see WindowHost).
  if (WindowDestroyed()) {
    [[maybe_unused]] const WindowDisplay* kept = display.release();
  }
  if (end.signo != 0) EndingSignals::DieBy(end.signo);
  return end.exit_code;
}

}  // namespace host

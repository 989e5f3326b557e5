// The window's screen and keys on the real-clock core: a picture presented
// when the screen changes and when what blinks on it turns, keys from SDL's
// scan codes, and the window's close button as the end of the run.
#include "platform/host/window/window_host.h"

#include <SDL.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>

#include "platform/host/core/cp437.h"
#include "platform/host/options/user_screen.h"
#include "platform/host/outputs/outputs.h"
#include "platform/host/outputs/result_log.h"
#include "platform/host/outputs/run_sinks.h"
#include "platform/host/png/png_image.h"
#include "platform/host/real_time/real_time_core.h"
#include "platform/host/sound_card/sdl_speaker.h"
#include "platform/host/text_mode/text_mode_picture.h"
#include "platform/host/window/display_lost.h"
#include "platform/host/window/screenshot_file.h"
#include "platform/host/window/window_keys.h"
#include "platform/host/window/window_signals.h"

namespace host {

namespace {

using machine::Nanos;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The user closed the window: the run ends at once.
struct WindowClosed {};
// A signal asked the run to end: the host cleans up, then dies by it.
struct EndedBySignal {
  int signo;
};

// How the run is finished when its display has gone, while it goes on.
std::function<int()> finish_without_display;

constexpr const char* kTitle = "tonalux";
// The window's title once the program has ended: the window stays until then.
constexpr const char* kFinishedTitle = ": finished, a key closes the window";

// The longest the window waits without looking for a signal that asks the
// run to end: SDL's wait does not wake for one.
constexpr nanoseconds kSignalLook = milliseconds(50);

// The part of the picture the painter drew last, in pixels.
Rect PixelsOf(CellBlock cells) {
  if (cells.Empty()) return {};
  return Rect{cells.first_col * kCellWidth, cells.first_row * kCellHeight,
              (cells.last_col - cells.first_col + 1) * kCellWidth,
              (cells.last_row - cells.first_row + 1) * kCellHeight};
}

// The window's screen and keys.
class WindowFrontend final : public RealTimeFrontend {
 public:
  WindowFrontend(WindowDisplay& display, const RunClock& clock, WindowWatcher* watcher)
      : display_(display), clock_(clock), watcher_(watcher) {}

  void Present(const Screen& screen) override {
    screen_ = screen;
    Draw(clock_.NowNs());
  }

  void Await(Nanos deadline) override {
    for (;;) {
      LookForSignal();
      const Nanos now = clock_.NowNs();
      if (now >= deadline) return;
      if (screen_ && now >= NextTurn()) Draw(now);
      if (EventWithin(nanoseconds(std::min(deadline, NextTurn()) - now))) return;
    }
  }

  void Poll(RealTimeCore& core) override {
    LookForSignal();
    Drain([&core](const PcInput& input) {
      if (input.kind == PcInput::Kind::Break) {
        core.Break();
      } else {
        core.Type(input.key);
      }
    });
  }

  void BusCycle(RealTimeCore& /*core*/) override { LookForSignal(); }

  // After the program: the final screen stays, blinking as it does, until a
  // key or the close button.
  void KeepUntilDismissed(const Screen& final_screen) {
    if (!screen_ || !SameDisplay(*screen_, final_screen)) Present(final_screen);
    bool dismissed = false;
    while (!dismissed) {
      Await(kNoDeadline);
      try {
        Drain([&dismissed](const PcInput&) { dismissed = true; });
      } catch (const WindowClosed&) {
        dismissed = true;
      }
    }
  }

 private:
  void Draw(Nanos now) {
    picture_ = &painter_.Paint(*screen_, now);
    display_.Show(picture_->rgba, PixelsOf(painter_.Changed()));
    if (watcher_ != nullptr) watcher_->Presented(*screen_, display_);
  }

  // When what blinks on the screen shown next turns; never before a screen.
  Nanos NextTurn() const {
    return screen_ ? painter_.NextTurn().value_or(kNoDeadline) : kNoDeadline;
  }

  static void LookForSignal() {
    if (const int signo = WindowSignals::Arrived()) throw EndedBySignal{signo};
  }

  // Whether an event arrived within the time (never longer than a look for
  // signals): SDL waits to the millisecond, the rest is slept.
  static bool EventWithin(nanoseconds time) {
    time = std::min(time, kSignalLook);
    const auto whole_ms = std::chrono::duration_cast<milliseconds>(time);
    if (whole_ms.count() > 0) return SDL_WaitEventTimeout(nullptr, int(whole_ms.count())) == 1;
    if (SDL_PollEvent(nullptr) == 1) return true;
    std::this_thread::sleep_for(time);
    return false;
  }

  // Every event SDL holds: keys to `typed`, the screenshot key, the window
  // uncovered or resized, the window closed.
  template <typename Typed>
  void Drain(Typed typed) {
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1) {
      switch (event.type) {
        case SDL_QUIT: throw WindowClosed{};
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) throw WindowClosed{};
          if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
              event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            display_.Refresh();
          }
          break;
        case SDL_KEYDOWN:
          if (IsScreenshotKey(event.key.keysym)) {
            if (event.key.repeat == 0) SaveScreenshot();
            break;
          }
          [[fallthrough]];
        case SDL_KEYUP:
          if (const auto input = keyboard_.Handle(event.key)) typed(*input);
          break;
        default: break;
      }
    }
  }

  // A picture of what the window shows now, in the current folder.
  void SaveScreenshot() {
    if (!screen_) return;
    std::string png;
    try {
      png = EncodePng(*picture_);
    } catch (const std::runtime_error& failure) {
      std::cerr << "tonalux: cannot save a screenshot: " << failure.what() << "\n";
      return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const auto saved = SaveScreenshotFile(
        ".", local, std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    if (const auto* failure = std::get_if<SaveFailure>(&saved)) {
      std::cerr << "tonalux: " << failure->message << "\n";
    } else {
      std::cerr << "tonalux: screenshot saved as " << std::get<SavedFile>(saved).path << "\n";
    }
  }

  WindowDisplay& display_;
  const RunClock& clock_;
  WindowWatcher* watcher_;
  WindowKeyboard keyboard_;
  std::optional<Screen> screen_;
  // Redraws only the cells whose look changed, and says which; holds the
  // picture last shown.
  TextModePainter painter_;
  const Picture* picture_ = nullptr;
};

// A word of a command line as a shell would take it back.
std::string Quoted(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char ch) {
    return std::isalnum(ch) ||
           std::string_view("-_./=:,+@%").find(char(ch)) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  for (const char ch : word) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

machine::BootConfig BootFor(std::vector<std::string> user_screen) {
  machine::BootConfig boot;
  // The cursor on the line after the text, as a shell leaves it.
  boot.cursor_col = 1;
  boot.cursor_row = std::min(int(user_screen.size()) + 1, machine::kRows);
  boot.user_screen = std::move(user_screen);
  return boot;
}

int Refused(const std::string& message, int exit_code) {
  std::cerr << "tonalux: " << message << "\n";
  return exit_code;
}

}  // namespace

std::vector<std::string> PromptScreen(std::span<const std::string> command) {
  std::string line = "$";
  // Appended piece by piece, as g++ 12 at -O3 wants (-Wrestrict).
  for (const std::string& word : command) line.append(" ").append(Quoted(word));
  const std::string text = Cp437FromUtf8(line).value_or(std::string(line.size(), '?'));
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size(); at += machine::kColumns) {
    lines.push_back(text.substr(at, machine::kColumns));
  }
  // A command longer than the screen has scrolled its start away.
  const std::size_t room = machine::kRows - 1;
  if (lines.size() > room) lines.erase(lines.begin(), lines.end() - room);
  return lines;
}

int RunInWindow(const Options& options, const WindowRun& run,
                const std::function<void()>& program) {
  std::vector<std::string> user_screen = PromptScreen(run.command);
  if (options.user_screen) {
    auto read = ReadUserScreen(*options.user_screen);
    if (const auto* error = std::get_if<UserScreenError>(&read)) {
      return Refused(error->message, kExitUsage);
    }
    user_screen = std::get<std::vector<std::string>>(std::move(read));
  }
  const machine::BootConfig boot = BootFor(std::move(user_screen));

  // From here on a signal ends the run with the speaker silenced.
  const WindowSignals signals;
  auto opened = RunOutputs::Open(options, HostKind::Window);
  if (const auto* refusal = std::get_if<Refusal>(&opened)) {
    return Refused(refusal->message, refusal->exit_code);
  }
  RunOutputs& outputs = std::get<RunOutputs>(opened);
  RunClock clock;
  auto chosen = OpenSoundSinks(options, clock.Reader());
  if (const auto* refusal = std::get_if<Refusal>(&chosen)) {
    return Refused(refusal->message, refusal->exit_code);
  }
  SpeakerSinks& sinks = std::get<SpeakerSinks>(chosen);
  auto window = WindowDisplay::Open(kTitle, {kPictureWidth, kPictureHeight},
                                    PictureScale{options.window_scale}, run.read_back);
  if (const auto* error = std::get_if<std::string>(&window)) {
    return Refused(*error + "; try --host terminal", kExitUsage);
  }
  std::unique_ptr<WindowDisplay> display =
      std::get<std::unique_ptr<WindowDisplay>>(std::move(window));
  EndTheRunWhenTheDisplayIsLost([]() noexcept {
    SdlSpeaker::SilenceAllFromSignal();
    int exit_code = kExitWindowClosed;
    if (finish_without_display) {
      try {
        exit_code = finish_without_display();
      } catch (...) {
        exit_code = kExitInternalError;
      }
    }
    RemoveTemporariesFromSignal();
    return exit_code;
  });
  if (const auto refusal = outputs.Begin()) return Refused(refusal->message, refusal->exit_code);
  outputs.MoveSinksInto(sinks);
  // Waits end as close to their deadline as the kernel can manage.
  prctl(PR_SET_TIMERSLACK, 1UL);

  WindowFrontend frontend(*display, clock, run.watcher);
  RealTimeCore core(clock, frontend, sinks);
  // Every output put in place, whether the window closed, a signal came or
  // the display went: what could not be written, a line each.
  const auto finish_outputs = [&](std::optional<int> exit_code) {
    const Nanos end = core.Now();
    sinks.SilenceNow(end);
    RunRecord record = core.Record(std::chrono::system_clock::now(), exit_code);
    // The sound card first: silenced, its ramp played out, the device closed.
    std::vector<std::string> failures = sinks.Finish(end);
    for (std::string& failure : outputs.Finish()) failures.push_back(std::move(failure));
    record.output_lost = !failures.empty();
    if (auto failure = outputs.AppendResult(record)) failures.push_back(std::move(*failure));
    return failures;
  };
  finish_without_display = [&] {
    const std::vector<std::string> failures = finish_outputs(std::nullopt);
    for (const std::string& failure : failures) std::cerr << "tonalux: " << failure << "\n";
    return failures.empty() ? kExitWindowClosed : kExitWriteFailed;
  };
  machine::ProgramExit exit;
  bool closed = false;
  std::optional<int> died_by;
  try {
    exit = machine::RunProgram(core, boot, program);
  } catch (const WindowClosed&) {
    closed = true;
  } catch (const EndedBySignal& ended) {
    died_by = ended.signo;
  }
  const std::vector<std::string> failures =
      finish_outputs(closed || died_by ? std::nullopt : std::optional<int>(exit.code));
  // The outputs are in place: a display lost from here on only ends the process.
  finish_without_display = [&] {
    for (const std::string& failure : failures) std::cerr << "tonalux: " << failure << "\n";
    if (!failures.empty()) return kExitWriteFailed;
    return closed || died_by ? kExitWindowClosed : exit.code;
  };
  if (!closed && !died_by) {
    display->SetTitle(std::string(kTitle) + kFinishedTitle);
    try {
      frontend.KeepUntilDismissed(CaptureScreen(core.Now()));
    } catch (const EndedBySignal& ended) {
      died_by = ended.signo;
    }
  }
  display.reset();  // the window closed, SDL's video ended
  finish_without_display = nullptr;
  for (const std::string& failure : failures) std::cerr << "tonalux: " << failure << "\n";
  if (died_by) WindowSignals::DieBy(*died_by);
  if (!exit.report.empty() && exit.code != 255) std::cerr << "tonalux: " << exit.report << "\n";
  // A lost output outweighs how the run ended: what it was run for is missing.
  if (!failures.empty()) return kExitWriteFailed;
  if (closed) return kExitWindowClosed;
  return exit.code;
}

}  // namespace host

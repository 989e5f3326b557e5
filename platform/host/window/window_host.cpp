// The window's screen and keys on the real-clock core: a picture presented
// when the screen changes and when what blinks on it turns, keys from SDL's
// scan codes, and the window's close button as the end of the run.
#include "platform/host/window/window_host.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>

#include "platform/host/core/cp437.h"
#include "platform/host/core/ear_titles.h"
#include "platform/host/core/exit_codes.h"
#include "platform/host/options/user_screen.h"
#include "platform/host/png/png_image.h"
#include "platform/host/real_time/real_time_core.h"
#include "platform/host/run/real_time_run.h"
#include "platform/host/signals/ending_signals.h"
#include "platform/host/text_mode/text_mode_picture.h"
#include "platform/host/window/display_lost.h"
#include "platform/host/window/screenshot_file.h"
#include "platform/host/window/window_keys.h"

namespace host {

namespace {

using machine::Nanos;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The user closed the window, or another client destroyed it: the run ends
// at once.
constexpr EndedByHost kWindowClosed{kExitWindowClosed};

// The run to finish when the display goes while it goes on, and what else
// is kept then (a check-up's record).
RealTimeRun* run_without_display = nullptr;
const std::function<void()>* keep_without_display = nullptr;

int EndWithoutDisplay() noexcept {
  int exit_code = kExitWindowClosed;
  if (run_without_display != nullptr) exit_code = run_without_display->EndAtOnce(exit_code);
  if (keep_without_display != nullptr) {
    try {
      (*keep_without_display)();
    } catch (...) {
      exit_code = kExitInternalError;
    }
  }
  return exit_code;
}

// The ear a key asks the next run to play to; none for any other key.
std::optional<Ear> EarOfKey(const PcInput& input) {
  if (input.kind != PcInput::Kind::Key) return std::nullopt;
  switch (input.key.ch) {
    case 'l':
    case 'L': return Ear::Left;
    case 'r':
    case 'R': return Ear::Right;
    case 'b':
    case 'B': return Ear::Both;
    default: return std::nullopt;
  }
}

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

}  // namespace

void SaveScreenshotOf(const Picture& picture) {
  std::string png;
  try {
    png = EncodePng(picture);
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

void DrainWindowEvents(WindowDisplay& display, WindowKeyboard& keyboard, const Picture* shown,
                       const std::function<bool(const PcInput&)>& typed) {
  SDL_Event event;
  while (SDL_PollEvent(&event) == 1) {
    switch (event.type) {
      case SDL_QUIT: throw kWindowClosed;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) throw kWindowClosed;
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          display.Refresh();
        }
        break;
      case SDL_KEYDOWN:
        if (IsScreenshotKey(event.key.keysym)) {
          if (event.key.repeat == 0 && shown != nullptr) SaveScreenshotOf(*shown);
          break;
        }
        [[fallthrough]];
      case SDL_KEYUP:
        if (const auto input = keyboard.Handle(event.key)) {
          if (typed(*input)) return;
        }
        break;
      default: break;
    }
  }
  // Another client destroyed the window: X said so while SDL drew on it.
  if (WindowDestroyed()) throw kWindowClosed;
}

namespace {

// The window's screen and keys.
class WindowFrontend final : public RealTimeFrontend {
 public:
  WindowFrontend(WindowDisplay& display, const RunClock& clock, WindowWatcher* watcher)
      : display_(display), clock_(clock), watcher_(watcher) {}

  void Present(const Screen& screen) override {
    screen_ = screen;
    Draw(clock_.ReadNs());
  }

  void Await(Nanos deadline) override {
    for (;;) {
      LookForSignal();
      const Nanos now = clock_.ReadNs();
      // A window destroyed is for Poll to end the run.
      if (now >= deadline || WindowDestroyed()) return;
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
  // The key that dismissed the final screen; none when the window was closed.
  std::optional<PcInput> KeepUntilDismissed(const Screen& final_screen) {
    if (!screen_ || !SameDisplay(*screen_, final_screen)) Present(final_screen);
    std::optional<PcInput> dismissed;
    bool closed = false;
    while (!dismissed && !closed) {
      Await(kNoDeadline);
      try {
        Drain([&dismissed](const PcInput& input) {
          if (!dismissed) dismissed = input;
        });
      } catch (const EndedByHost&) {
        closed = true;
      }
    }
    return closed ? std::nullopt : dismissed;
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
    if (const int signo = EndingSignals::Asked()) throw EndedBySignal{signo};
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

  template <typename Typed>
  void Drain(Typed typed) {
    DrainWindowEvents(display_, keyboard_, screen_ ? picture_ : nullptr,
                      [&typed](const PcInput& input) {
                        typed(input);
                        return false;
                      });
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

namespace {

// The window around the run, open from before the outputs begin until after
// the program's final screen is dismissed.
// A window of the run's own, or a check-up's, which its runs share and
// which keeps no farewell: the check-up's own picture follows at once.
class WindowHost final : public RealTimeHost {
 public:
  WindowHost(const Options& options, const WindowRun& run, machine::BootConfig boot,
             WindowDisplay* shared = nullptr)
      : options_(options), run_(run), boot_(std::move(boot)), shared_(shared) {}

  std::optional<Refusal> Open(RealTimeRun& run) override {
    if (shared_ != nullptr) {
      shared_->SetTitle(TestingTitle(options_.sound.ear));
    } else {
      auto window =
          WindowDisplay::Open(TestingTitle(options_.sound.ear), {kPictureWidth, kPictureHeight},
                              PictureScale{options_.window_scale}, run_.read_back);
      if (const auto* error = std::get_if<std::string>(&window)) {
        return Refusal{*error + "; try --host terminal", kExitUsage};
      }
      display_ = std::get<std::unique_ptr<WindowDisplay>>(std::move(window));
    }
    run_without_display = &run;
    EndTheRunWhenTheDisplayIsLost(EndWithoutDisplay);
    NoteTheWindowDestroyed(Display().WindowId());
    return std::nullopt;
  }

  RealTimeFrontend& Enter(const RunClock& clock, machine::BootConfig& boot) override {
    boot = boot_;
    clock_ = &clock;
    frontend_.emplace(Display(), clock, run_.watcher);
    return *frontend_;
  }

  // The final screen stays until dismissed, under a title that says so and
  // which ear was tested. A run that leaves no files the next would write
  // over offers the next run, for the ear its key names: the host sets the
  // ear, the program stays as it is.
  void Farewell(const machine::ProgramExit& /*exit*/, RealTimeFrontend& /*frontend*/) override {
    if (shared_ != nullptr) return;
    const bool offer = !options_.wav && !options_.tones;
    display_->SetTitle(TestedTitle(options_.sound.ear, offer ? NextRun::Offered : NextRun::None));
    const auto key = frontend_->KeepUntilDismissed(CaptureScreen(clock_->ReadNs()));
    if (offer && key) next_ear_ = EarOfKey(*key);
  }

  // The ear the next run is to play to, when the user asked for one.
  std::optional<Ear> NextEar() const { return next_ear_; }

  void Close() override {
    frontend_.reset();
    run_without_display = nullptr;
    if (shared_ != nullptr) return;
    // A window another client destroyed is not closed again: SDL's closing
    // meets only X's errors for it, and its video's end gives Xlib's own
    // handler back, which ends the process, before the last of them. The
    // process ends holding it.
    if (WindowDestroyed()) {
      [[maybe_unused]] const WindowDisplay* kept = display_.release();
    }
    display_.reset();  // the window closed, SDL's video ended
    run_without_display = nullptr;
  }

  void TellReport(const machine::ProgramExit& exit) override {
    if (!exit.report.empty() && exit.code != kExitBreak)
      std::cerr << "tonalux: " << exit.report << "\n";
  }

 private:
  WindowDisplay& Display() { return shared_ != nullptr ? *shared_ : *display_; }

  const Options& options_;
  const WindowRun& run_;
  machine::BootConfig boot_;
  WindowDisplay* shared_;
  std::unique_ptr<WindowDisplay> display_;
  const RunClock* clock_ = nullptr;
  std::optional<WindowFrontend> frontend_;
  std::optional<Ear> next_ear_;
};

}  // namespace

// The user screen it shows is read before the window opens.
HostFiles WindowFiles(const Options& options) {
  HostFiles files{HostKind::Window};
  if (options.user_screen) {
    files.files.push_back({HostFile::Use::Read, "--user-screen", *options.user_screen});
  }
  return files;
}

std::variant<std::vector<std::string>, UserScreenError> UserScreenOf(const Options& options,
                                                                     const WindowRun& run) {
  if (options.user_screen) return ReadUserScreen(*options.user_screen);
  return PromptScreen(run.command);
}

int RunCheckUpRunInWindow(const Options& options, const WindowRun& run, WindowDisplay& display,
                          std::vector<std::string> user_screen, CheckUpMark& mark,
                          const std::function<void()>& program) {
  WindowHost host(options, run, BootFor(std::move(user_screen)), &display);
  return RunRealTime(options, WindowFiles(options), host, program, &mark);
}

void KeepWhenTheDisplayIsLost(const std::function<void()>* keep) {
  keep_without_display = keep;
  EndTheRunWhenTheDisplayIsLost(EndWithoutDisplay);
}

int RunInWindow(const Options& options, const WindowRun& run,
                const std::function<void()>& program) {
  auto read = UserScreenOf(options, run);
  if (const auto* error = std::get_if<UserScreenError>(&read)) {
    return Refused(error->message, kExitUsage);
  }
  const std::vector<std::string> user_screen = std::get<std::vector<std::string>>(std::move(read));
  // Each run in a window of its own; its record kept as every run's is. An
  // output one run lost is the process's failure, whatever the later runs do.
  Options next = options;
  bool output_lost = false;
  for (;;) {
    WindowHost host(next, run, BootFor(user_screen));
    const int exit_code = RunRealTime(next, WindowFiles(next), host, program);
    output_lost = output_lost || exit_code == kExitWriteFailed;
    const std::optional<Ear> ear = host.NextEar();
    if (!ear) return output_lost ? kExitWriteFailed : exit_code;
    next.sound.ear = *ear;
  }
}

}  // namespace host

// The check-up in the window, under SDL's offscreen video driver: a listener
// that answers what the page asks and the tones it is played, on a clock of
// the test's own between runs; each run the program's own, in the same
// window, led by keys at its screens on the real clock.
#include "platform/host/window/window_check_up.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/core/check_up_record.h"
#include "platform/host/core/exit_codes.h"
#include "platform/host/core/sound_check_plan.h"
#include "platform/host/text_mode/text_mode_picture.h"
#include "platform/platform.h"
#include "tests/child_process.h"
#include "tests/run_tonalux.h"
#include "tests/sdl_key_events.h"
#include "tests/sweep_row.h"

namespace {

using host::Screen;
using machine::Nanos;
using testing_cli::Slurp;
using testing_cli::TempFolder;
using testing_window::PushKey;
using Json = nlohmann::json;

constexpr std::uint64_t kSeed = 0x5eed;
constexpr int kMenuRow = 3;
constexpr std::chrono::milliseconds kReaction{250};
// Where the runs are stopped, and so the limit the probes are heard to.
constexpr double kLimitHz = 300;

void PushQuit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  SDL_PushEvent(&event);
}

std::string PageText(const Screen& page) {
  std::string text;
  for (int row = 1; row <= machine::kRows; ++row) text += page.RowText(row) + "\n";
  return text;
}

// Where the listener leaves the check-up, or closes the window.
enum class Leaves {
  Never,
  EscAtStepTwo,
  EscAtTheMenu,
  ClosedBetweenSteps,
  ClosedInARun,
  CtrlCBetweenSteps,
  SignalBetweenSteps,
  SignalInARun,
};

// The tones between runs on a clock that moves only as the check-up waits,
// and a listener with headphones on, wired straight, who hears up to
// kLimitHz in each ear and presses Space kReaction after what it listens for.
class Listener final : public host::CheckUpCard,
                       public host::CheckUpWatcher,
                       public host::WindowWatcher {
 public:
  explicit Listener(Leaves leaves) : leaves_(leaves) {}

  Clock::time_point Now() const override { return kOrigin + now_; }
  std::chrono::nanoseconds IdleUntil(Clock::time_point until) override {
    // Space pressed when its time comes within the wait.
    if (press_at_ && kOrigin + *press_at_ <= until) {
      now_ = std::max(now_, *press_at_);
      press_at_.reset();
      PushKey(SDL_SCANCODE_SPACE);
      return {};
    }
    // A wait on the person alone: real time, for the keys pushed.
    if (until == Clock::time_point::max()) return std::chrono::milliseconds(10);
    now_ = std::max(now_, until - kOrigin);
    return {};
  }
  std::optional<std::string> Open(const host::AudioSettings& settings, host::HostClock /*clock*/,
                                  std::chrono::milliseconds /*buffer*/) override {
    shapes_.push_back(settings.shape);
    return std::nullopt;
  }
  bool AtItsPace() const override { return true; }
  void Finish(Nanos /*end*/) override { ++finished_; }
  void Play(const machine::SpeakerEvent& event, const host::ToneVoice& voice) override {
    // A gap counted at every tone between runs and at each run's first: a
    // run's record counts its own one.
    if (!in_run_ || run_tones_++ == 0) ++dropouts_;
    played_.push_back({event, voice, in_run_});
    voice_ = voice;
    // A probe heard: Space a moment after its start.
    if (probing_ && machine::kTimerHz / double(event.divisor) <= kLimitHz) Press(event.at);
  }
  void Play(const machine::SpeakerEvent& event) override {
    played_.push_back({event, std::nullopt, in_run_});
    if (event.divisor == 0 && timing_) {
      timing_ = false;
      Press(event.at);
    }
  }
  int Rate() const override { return 48000; }
  std::chrono::nanoseconds Latency() const override { return {}; }
  std::uint64_t Dropouts() const override { return dropouts_; }

  // The check-up's page: what it asks is answered, once.
  void Shown(const Screen& page, const host::WindowDisplay& display) override {
    in_run_ = false;
    pages_.push_back({page, display.LastFrame()});
    // Closed, the window shows nothing more of the check-up.
    if (closed_) {
      ++shown_after_close_;
      return Close();
    }
    const std::string text = PageText(page);
    if (text == last_page_) return;
    last_page_ = text;
    const std::string question = page.RowText(23);
    if (question.starts_with(" Heard in:")) {
      const host::Ear ear = voice_.ear;
      PushKey(ear == host::Ear::Left    ? SDL_SCANCODE_L
              : ear == host::Ear::Right ? SDL_SCANCODE_R
                                        : SDL_SCANCODE_B);
    } else if (question.starts_with(" The quietest")) {
      if (leaves_ == Leaves::EscAtStepTwo) return PushKey(SDL_SCANCODE_ESCAPE);
      // Of the trial's three tones, the one at the lower level.
      std::vector<host::ToneVoice> trial;
      for (const auto& tone : played_) {
        if (tone.event.divisor != 0 && tone.voice) trial.push_back(*tone.voice);
      }
      ASSERT_GE(trial.size(), 3u);
      trial.erase(trial.begin(), trial.end() - 3);
      const auto quieter = std::find_if(trial.begin(), trial.end(),
                                        [](const host::ToneVoice& v) { return v.gain < 1; });
      PushKey(SDL_Scancode(SDL_SCANCODE_1 + (quieter - trial.begin())));
    } else if (Last(text, "Ready: Space as soon as the tone stops.")) {
      timing_ = true;
    } else if (Last(text, "Press Space to begin") || Last(text, "Press Space to start the run")) {
      probing_ = false;
      if (leaves_ == Leaves::ClosedBetweenSteps && Last(text, "start the run")) return Close();
      if (leaves_ == Leaves::CtrlCBetweenSteps && Last(text, "start the run")) {
        return PushKey(SDL_SCANCODE_C, KMOD_LCTRL);
      }
      if (leaves_ == Leaves::SignalBetweenSteps && Last(text, "start the run")) {
        raise(SIGTERM);
        return;
      }
      PushKey(SDL_SCANCODE_SPACE);
    } else if (Last(text, "Press Space to start, Esc")) {
      probing_ = true;
      PushKey(SDL_SCANCODE_SPACE);
    } else if (Last(text, "Space runs it again")) {
      PushKey(SDL_SCANCODE_ESCAPE);
    } else if (Last(text, "Press a key to close the window.")) {
      PushKey(SDL_SCANCODE_RETURN);
    }
  }

  // The program's screens in each run: a rising sweep stopped at its third
  // tone, its verdict dismissed.
  void Presented(const Screen& screen, const host::WindowDisplay& /*display*/) override {
    if (!in_run_) run_tones_ = 0;
    in_run_ = true;
    run_screens_.push_back(screen);
    if (screen.RowText(kMenuRow).starts_with("Type of test:") &&
        screen.RowText(kMenuRow + 1).starts_with("  ") && !menu_done_) {
      menu_done_ = true;
      ++menus_;
      if (leaves_ == Leaves::EscAtTheMenu) return PushKey(SDL_SCANCODE_ESCAPE);
      if (leaves_ == Leaves::ClosedInARun && menus_ == 2) return Close();
      if (leaves_ == Leaves::SignalInARun && menus_ == 2) {
        raise(SIGTERM);
        return;
      }
      PushKey(SDL_SCANCODE_1);
    } else if (testing_window::ShowsToneFrom(screen.RowText(kMenuRow + 2), 304) && menu_done_ &&
               !stopped_) {
      stopped_ = true;
      PushKey(SDL_SCANCODE_SPACE);
    } else if (screen.RowText(kMenuRow + 2).starts_with("You ended at") && stopped_) {
      stopped_ = menu_done_ = false;
      PushKey(SDL_SCANCODE_SPACE);
    }
  }

  struct Played {
    machine::SpeakerEvent event;
    std::optional<host::ToneVoice> voice;
    bool in_run = false;
  };
  struct Page {
    Screen screen;
    std::vector<std::uint8_t> rgba;
  };
  const std::vector<Played>& Tones() const { return played_; }
  const std::vector<Page>& Pages() const { return pages_; }
  const std::vector<Screen>& RunScreens() const { return run_screens_; }
  const std::vector<host::ToneShape>& Shapes() const { return shapes_; }
  int ShownAfterClose() const { return shown_after_close_; }
  int Finished() const { return finished_; }

 private:
  static bool Last(const std::string& text, const std::string& line) {
    const std::size_t at = text.rfind(line);
    return at != std::string::npos &&
           text.find_first_not_of(" \n", text.find('\n', at)) == text.find("Space: heard");
  }

  void Close() {
    closed_ = true;
    PushQuit();
  }

  // Space kReaction after the moment, on the check-up's clock.
  void Press(Nanos at) { press_at_ = std::chrono::nanoseconds(at) + kReaction; }

  static constexpr Clock::time_point kOrigin{};
  Leaves leaves_;
  std::chrono::nanoseconds now_{};
  std::optional<std::chrono::nanoseconds> press_at_;
  host::ToneVoice voice_;
  std::vector<Played> played_;
  std::string last_page_;
  std::vector<Page> pages_;
  std::vector<Screen> run_screens_;
  std::vector<host::ToneShape> shapes_;
  bool timing_ = false, probing_ = false;
  bool menu_done_ = false, stopped_ = false;
  int menus_ = 0;
  bool closed_ = false;
  int shown_after_close_ = 0;
  int finished_ = 0;
  bool in_run_ = false;
  int run_tones_ = 0;
  std::uint64_t dropouts_ = 0;
};

struct CheckedUp {
  int exit_code;
  std::vector<Json> runs;  // each run's record
  Json check_up;           // the check-up's line
};

CheckedUp Records(int exit_code, const TempFolder& folder);

CheckedUp RunCheckUp(Listener& listener, const TempFolder& folder) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  host::Options options;
  options.audio = host::AudioOutput::None;  // no card of SDL's: every tone is the listener's
  options.window_scale = 1;                 // frames read back pixel for pixel
  options.result = folder.File("results.jsonl");
  host::WindowCheckUp check_up;
  check_up.run.command = {"tonalux", "--window", "--check-up"};
  check_up.run.read_back = host::ReadBack::On;
  check_up.run.watcher = &listener;
  check_up.watcher = &listener;
  check_up.card = &listener;
  return Records(host::RunCheckUpInWindow(options, check_up, kSeed, ProgramMain), folder);
}

CheckedUp Records(int exit_code, const TempFolder& folder) {
  CheckedUp result{exit_code, {}, {}};
  std::istringstream lines(Slurp(folder.File("results.jsonl")));
  for (std::string line; std::getline(lines, line);) {
    Json record = Json::parse(line);
    if (record["kind"] == "check_up") {
      EXPECT_TRUE(result.check_up.is_null()) << "one check-up line";
      result.check_up = record;
    } else {
      result.runs.push_back(record);
    }
  }
  return result;
}

std::vector<std::string> EarsOf(const std::vector<Json>& runs) {
  std::vector<std::string> ears;
  for (const Json& run : runs) ears.push_back(run["ear"]);
  return ears;
}

TEST(WindowCheckUp, AWholeCheckUpInTheWindowsOwnPictureAndTheProgramsRuns) {
  const TempFolder folder;
  Listener listener(Leaves::Never);
  const CheckedUp result = RunCheckUp(listener, folder);
  EXPECT_EQ(result.exit_code, 0);

  const Json& line = result.check_up;
  ASSERT_TRUE(line.is_object());
  EXPECT_EQ(line["id"], host::CheckUpId(kSeed));
  EXPECT_EQ(line["complete"], true);
  EXPECT_EQ(line["host"], "window");
  EXPECT_EQ(line["channels"]["outcome"], "right");
  EXPECT_EQ(line["channels"]["trials"].size(), 9u);
  EXPECT_EQ(line["headphones"]["right"], 6);
  EXPECT_EQ(line["reaction"]["counted"], 5);
  EXPECT_EQ(line["reaction"]["median_ms"], 250);
  ASSERT_EQ(line["ears"].size(), 2u) << line.dump();
  for (const Json& ear : line["ears"]) {
    EXPECT_EQ(ear["runs"].size(), 3u) << ear.dump();
    EXPECT_EQ(ear["grade"], "good") << ear.dump();
  }
  // Each run the program's own, marked with the check-up.
  EXPECT_EQ(EarsOf(result.runs),
            (std::vector<std::string>{"left", "left", "left", "right", "right", "right"}));
  for (const Json& run : result.runs) {
    EXPECT_EQ(run["check_up"], line["id"]) << run.dump();
    EXPECT_EQ(run["outcome"], "sweep") << run.dump();
    EXPECT_EQ(run["host"], "window") << run.dump();
    // Played on the check-up's card, its figures the run's own.
    EXPECT_EQ(run["output"]["rate_hz"], 48000) << run.dump();
    EXPECT_EQ(run["output"]["dropouts"], 1) << run.dump();
  }

  // Step 1's tones at 1 kHz to the channel each answer named: nine, one a
  // second; step 2's three at 200 Hz, one at half the level, one in antiphase.
  int check_tones = 0, antiphase = 0, quieter = 0;
  for (const auto& tone : listener.Tones()) {
    if (tone.event.divisor == host::kCheckDivisor && tone.voice &&
        tone.voice->ear != host::Ear::Both) {
      ++check_tones;
    }
    if (tone.voice && tone.voice->right_inverted) ++antiphase;
    if (tone.voice && tone.voice->gain < 1) ++quieter;
  }
  EXPECT_EQ(check_tones, 6);  // left and right three times each; both three more
  EXPECT_EQ(antiphase, 6);
  EXPECT_EQ(quieter, 6);
  // One card for the whole check-up, opened with the runs' tone and closed
  // at its end; sines between runs where a tone asks for one, the runs' own
  // tone in the runs and the catch trials.
  EXPECT_EQ(listener.Shapes(), std::vector{host::ToneShape::Speaker});
  EXPECT_EQ(listener.Finished(), 1);
  int run_tones = 0, sines = 0;
  for (const auto& tone : listener.Tones()) {
    if (tone.in_run && tone.event.divisor != 0) {
      ++run_tones;
      EXPECT_EQ(tone.voice->shape, std::nullopt);
    }
    if (tone.voice && tone.voice->shape == host::ToneShape::Sine) ++sines;
  }
  EXPECT_GT(run_tones, 6);
  EXPECT_EQ(sines, 9 + 18 + 5);  // the channels', the headphones', the reaction's

  // The page is the text mode's picture of the host's own screen, in the
  // window as drawn; the runs' screens are the program's, with no line of
  // the check-up's on them.
  ASSERT_FALSE(listener.Pages().empty());
  // The result stays until a key closes the window.
  const auto& last = listener.Pages().back();
  EXPECT_NE(PageText(last.screen).find("Press a key to close the window."), std::string::npos);
  EXPECT_TRUE(last.rgba == host::DrawTextMode(last.screen, {}).rgba);
  EXPECT_NE(PageText(last.screen).find(" left: 304 Hz"), std::string::npos)
      << PageText(last.screen);
  EXPECT_NE(PageText(last.screen).find(" right: 304 Hz"), std::string::npos);
  ASSERT_FALSE(listener.RunScreens().empty());
  for (const Screen& screen : listener.RunScreens()) {
    ASSERT_EQ(PageText(screen).find("Space: heard"), std::string::npos) << PageText(screen);
  }
}

// Esc between steps, and Esc at the program's menu and then again at the
// question that follows, leave the check-up with what was done kept; so does
// the window closed between steps or in a run, which is then the run's end
// too, and Ctrl-C, which ends it as it ends a run in the window. The
// check-up's line is whole either way.
TEST(WindowCheckUp, LeftOrClosedPartWayTheRecordIsKeptWhole) {
  struct Case {
    const char* name;
    Leaves leaves;
    int exit_code;
    std::size_t channel_trials, headphone_trials, runs;
    const char* last_run_outcome;
  };
  const Case cases[] = {
      {"Esc at step 2", Leaves::EscAtStepTwo, 0, 9, 0, 0, ""},
      {"Esc at the menu, then Esc", Leaves::EscAtTheMenu, 0, 9, 6, 1, "quit"},
      {"closed between steps", Leaves::ClosedBetweenSteps, host::kExitWindowClosed, 9, 6, 0, ""},
      {"closed in a run", Leaves::ClosedInARun, host::kExitWindowClosed, 9, 6, 2, "host_ended"},
      {"Ctrl-C between steps", Leaves::CtrlCBetweenSteps, host::kExitBreak, 9, 6, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    Listener listener(c.leaves);
    const CheckedUp result = RunCheckUp(listener, folder);
    EXPECT_EQ(result.exit_code, c.exit_code);
    const Json& line = result.check_up;
    ASSERT_TRUE(line.is_object());
    EXPECT_EQ(line["complete"], false);
    EXPECT_EQ(line["channels"]["trials"].size(), c.channel_trials);
    EXPECT_EQ(line["headphones"]["trials"].size(), c.headphone_trials);
    ASSERT_EQ(result.runs.size(), c.runs);
    for (const Json& run : result.runs) EXPECT_EQ(run["check_up"], line["id"]);
    EXPECT_EQ(listener.ShownAfterClose(), 0);
    if (c.runs > 0) {
      EXPECT_EQ(result.runs.back()["outcome"], c.last_run_outcome);
    }
  }
}

// A signal that asks the run to end, between steps or within a run: the
// run's record and the check-up's are kept, then the process ends by it. In
// a child, so that the signal ends only the check-up.
// Far longer than a check-up to its signal takes, however loaded the host.
constexpr std::chrono::seconds kChildDeadline{120};

TEST(WindowCheckUp, AnEndingSignalKeepsTheRecordAndEndsTheProcessByIt) {
  struct Case {
    const char* name;
    Leaves leaves;
    std::size_t runs;
  };
  const Case cases[] = {{"between steps", Leaves::SignalBetweenSteps, 0},
                        {"in a run", Leaves::SignalInARun, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    testing_process::Child child(testing_process::Forked{[&] {
      Listener listener(c.leaves);
      RunCheckUp(listener, folder);
      return 99;  // not reached: the signal ends the process
    }});
    ASSERT_TRUE(child.Started());
    const std::optional<int> ended = child.WaitStatusWithin(kChildDeadline);
    ASSERT_TRUE(ended) << "still running after " << kChildDeadline.count() << " s: killed";
    const int status = *ended;
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    const CheckedUp result = Records(0, folder);
    ASSERT_TRUE(result.check_up.is_object());
    EXPECT_EQ(result.check_up["complete"], false);
    EXPECT_EQ(result.check_up["headphones"]["trials"].size(), 6u);
    ASSERT_EQ(result.runs.size(), c.runs);
    if (c.runs > 0) {
      EXPECT_EQ(result.runs.back()["outcome"], "host_ended");
    }
  }
}

}  // namespace

// The hearing test in the window, under SDL's offscreen video driver: keys
// pushed as SDL events at chosen screens, the window's frames read back from
// the renderer and held against the headless host's pictures of the same
// moments, and the window closed in the middle of a sweep.
#include "platform/host/window/window_host.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/core/exit_codes.h"
#include "platform/host/headless/headless_host.h"
#include "platform/host/headless/key_script.h"
#include "platform/host/text_mode/text_mode_picture.h"
#include "platform/platform.h"
#include "tests/child_process.h"
#include "tests/png_decode.h"
#include "tests/run_tonalux.h"
#include "tests/sdl_key_events.h"
#include "tests/sweep_row.h"

namespace {

using host::Screen;
using host::WindowDisplay;
using testing_cli::Slurp;
using testing_cli::TempFolder;
using testing_window::PushKey;

constexpr int kMenuRow = 3;
const std::string kMenu =
    "Type of test: [1] Low to High [2] High to Low [3] Display:  TRUE [ESC] quits";
const std::vector<std::string> kCommand{"tonalux", "--host", "window"};

void PushQuit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  SDL_PushEvent(&event);
}

// A test's script for the window: at the first frame that shows what a step
// waits for, its action runs; every frame is kept as it was read back.
class ScriptedWatcher final : public host::WindowWatcher {
 public:
  struct Step {
    std::string waits_for;
    std::function<bool(const Screen&)> shown;
    std::function<void()> action;
  };

  explicit ScriptedWatcher(std::vector<Step> steps) : steps_(std::move(steps)) {}

  void Presented(const Screen& screen, const WindowDisplay& display) override {
    // A run gone on past its steps is ended, so that what is kept is bounded.
    if (frames_.size() == kKeptFrames) {
      if (!ended_) PushQuit();
      ended_ = true;
      return;
    }
    frames_.push_back({screen, display.LastFrame()});
    if (next_ < steps_.size() && steps_[next_].shown(screen)) steps_[next_++].action();
  }

  // The steps whose screen never came.
  std::vector<std::string> Missed() const {
    std::vector<std::string> missed;
    for (std::size_t i = next_; i < steps_.size(); ++i) missed.push_back(steps_[i].waits_for);
    return missed;
  }

  struct Frame {
    Screen screen;
    std::vector<std::uint8_t> rgba;
  };
  const std::vector<Frame>& Frames() const { return frames_; }

 private:
  // Far more than any script's run shows.
  static constexpr std::size_t kKeptFrames = 512;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::vector<Frame> frames_;
  bool ended_ = false;
};

std::function<bool(const Screen&)> RowIs(int row, std::string text) {
  return [row, text](const Screen& s) { return s.RowText(row).substr(0, text.size()) == text; };
}

std::function<bool(const Screen&)> ToneFrom(int hz) {
  return
      [hz](const Screen& s) { return testing_window::ShowsToneFrom(s.RowText(kMenuRow + 2), hz); };
}

struct WindowResult {
  int exit_code;
  std::string tones;
};

// The test's folder as the current one, for as long as it lives: the
// window saves its screenshots there.
class InFolder {
 public:
  explicit InFolder(const TempFolder& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder.Path());
  }
  ~InFolder() { std::filesystem::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path before_;
};

// With `kept`, the run keeps its record and a WAV in the folder too.
enum class Kept { ToneLog, AllOutputs };

WindowResult RunWindow(ScriptedWatcher& watcher, const TempFolder& folder,
                       Kept kept = Kept::ToneLog) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  const InFolder in_folder(folder);
  host::Options options;
  options.audio = host::AudioOutput::None;
  options.window_scale = 1;  // frames read back pixel for pixel
  options.tones = folder.File("tones.csv");
  if (kept == Kept::AllOutputs) {
    options.result = folder.File("results.jsonl");
    options.wav = folder.File("run.wav");
  }
  host::WindowRun run;
  run.command = kCommand;
  run.read_back = host::ReadBack::On;
  run.watcher = &watcher;
  const int exit_code = host::RunInWindow(options, run, ProgramMain);
  EXPECT_EQ(watcher.Missed(), std::vector<std::string>{}) << "screens the window never showed";
  return {exit_code, Slurp(folder.File("tones.csv"))};
}

// The headless host's run with the same user screen, keys at virtual times.
host::HeadlessResult RunHeadless(std::string_view keys, std::vector<int> snapshots_ms) {
  host::HeadlessConfig config;
  config.boot.user_screen = host::PromptScreen(kCommand);
  config.boot.cursor_row = int(config.boot.user_screen.size()) + 1;
  config.keys = std::get<std::vector<host::ScriptedKey>>(host::ParseKeyScript(keys));
  for (const int ms : snapshots_ms) config.snapshots.push_back(ms * host::kNanosPerMs);
  return host::RunHeadless(config, ProgramMain);
}

// How many of the window's frames showed the screen exactly as the picture.
int FramesShowing(const ScriptedWatcher& watcher, const Screen& screen,
                  const host::Picture& picture) {
  int count = 0;
  for (const auto& frame : watcher.Frames()) {
    if (host::SameDisplay(frame.screen, screen) && frame.rgba == picture.rgba) ++count;
  }
  return count;
}

TEST(WindowHost, ShowsThePicturesTheHeadlessHostDrawsAtTheMenuAndAtTheFarewell) {
  const host::HeadlessResult headless = RunHeadless("esc@3000", {2500});
  ASSERT_EQ(headless.snapshots.size(), 1u);
  const Screen& menu = headless.snapshots[0];
  ASSERT_EQ(menu.RowText(kMenuRow).substr(0, kMenu.size()), kMenu);
  const Screen& farewell = headless.final_screen;

  const TempFolder folder;
  ScriptedWatcher watcher({
      {"the menu", RowIs(kMenuRow, kMenu),
       [] {
         // The screenshot key: the program never sees it.
         PushKey(SDL_SCANCODE_F5, KMOD_LCTRL);
         PushKey(SDL_SCANCODE_ESCAPE, KMOD_NONE);
       }},
      {"the farewell, the cursor shown and then hidden",
       [&, seen = 0](const Screen& s) mutable {
         if (!host::SameDisplay(s, farewell)) return false;
         return ++seen == 3;  // first drawn, then turned twice by the cursor's blink
       },
       [] { PushKey(SDL_SCANCODE_SPACE, KMOD_NONE); }},
  });
  const WindowResult result = RunWindow(watcher, folder);
  EXPECT_EQ(result.exit_code, 0);

  EXPECT_GE(FramesShowing(watcher, menu, host::DrawTextMode(menu, {})), 1);
  // The user's screen is back with the farewell over it, and its cursor blinks.
  EXPECT_EQ(farewell.RowText(1).substr(0, 23), "$ tonalux --host window");
  EXPECT_GE(FramesShowing(watcher, farewell, host::DrawTextMode(farewell, {true, true})), 1);
  EXPECT_GE(FramesShowing(watcher, farewell, host::DrawTextMode(farewell, {true, false})), 1);

  // The screenshot is the menu's picture, and the only file it left.
  std::vector<std::string> shots;
  for (const std::string& name : folder.Names()) {
    if (name != "tones.csv") shots.push_back(name);
  }
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_TRUE(shots[0].starts_with("tonalux-") && shots[0].ends_with(".png")) << shots[0];
  const auto decoded = testing_png::DecodePng(Slurp(folder.File(shots[0])));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 720u);
  EXPECT_EQ(decoded->height, 400u);
  EXPECT_TRUE(decoded->rgba == host::DrawTextMode(menu, {}).rgba);
}

// Per run: the farewell of a run quit at the menu, once the window has shown
// it whole (its third frame).
std::function<std::function<bool(const Screen&)>()> FarewellShown() {
  static const Screen farewell = RunHeadless("esc@3000", {}).final_screen;
  return [] {
    return [seen = 0](const Screen& s) mutable {
      return host::SameDisplay(s, farewell) && ++seen == 3;
    };
  };
}

// The runs of one window session in the folder, silent, at scale 1, as the
// watcher's steps lead them; the exit code.
int RunWindowsWatched(const TempFolder& folder, ScriptedWatcher& watcher, host::Options options) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  const InFolder in_folder(folder);
  options.audio = host::AudioOutput::None;
  options.window_scale = 1;
  host::WindowRun run;
  run.command = kCommand;
  run.read_back = host::ReadBack::On;
  run.watcher = &watcher;
  return host::RunInWindow(options, run, ProgramMain);
}

// Each ear in turn: the finished window offers the next run, for the ear its
// key names (L, R, B), and each run keeps its record in the state folder;
// another key closes it.
TEST(WindowHost, TheNextRunPlaysToTheEarChosenBetweenRuns) {
  const auto farewell_shown = FarewellShown();
  const TempFolder folder;
  ScriptedWatcher watcher({
      {"the first menu", RowIs(kMenuRow, kMenu), [] { PushKey(SDL_SCANCODE_ESCAPE, KMOD_NONE); }},
      {"the first farewell", farewell_shown(), [] { PushKey(SDL_SCANCODE_L, KMOD_NONE); }},
      {"the second menu", RowIs(kMenuRow, kMenu), [] { PushKey(SDL_SCANCODE_ESCAPE, KMOD_NONE); }},
      {"the second farewell", farewell_shown(), [] { PushKey(SDL_SCANCODE_R, KMOD_LSHIFT); }},
      {"the third menu", RowIs(kMenuRow, kMenu), [] { PushKey(SDL_SCANCODE_ESCAPE, KMOD_NONE); }},
      {"the third farewell", farewell_shown(), [] { PushKey(SDL_SCANCODE_SPACE, KMOD_NONE); }},
  });
  // Each record in the state folder, where a window's goes unasked.
  const std::string state = folder.File("state");
  const std::string own_state = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  EXPECT_EQ(RunWindowsWatched(folder, watcher, {}), 0);
  setenv("XDG_STATE_HOME", own_state.c_str(), 1);
  EXPECT_EQ(watcher.Missed(), std::vector<std::string>{});
  const std::string records = Slurp(state + "/tonalux/results.jsonl");
  EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 3) << records;
  EXPECT_NE(records.find("\"host\":\"window\",\"version\""), std::string::npos) << records;
  std::vector<std::string> ears;
  for (std::size_t at = records.find("\"ear\":\""); at != std::string::npos;
       at = records.find("\"ear\":\"", at + 1)) {
    ears.push_back(records.substr(at + 7, records.find('"', at + 7) - at - 7));
  }
  EXPECT_EQ(ears, (std::vector<std::string>{"both", "left", "right"})) << records;
}

// A run whose record was lost stays a failure when the next run, taken in the
// same window, keeps its own: the record is written through a link that the
// first farewell turns from a full device to a file.
TEST(WindowHost, ARecordLostInAnEarlierRunIsTheExitCodeAfterTheNext) {
  const auto farewell_shown = FarewellShown();
  const TempFolder folder;
  const std::string link = folder.File("record");
  const std::string kept = folder.File("results.jsonl");
  std::filesystem::create_symlink("/dev/full", link);
  ScriptedWatcher watcher({
      {"the first menu", RowIs(kMenuRow, kMenu), [] { PushKey(SDL_SCANCODE_ESCAPE, KMOD_NONE); }},
      {"the first farewell", farewell_shown(),
       [&] {
         std::filesystem::remove(link);
         std::filesystem::create_symlink(kept, link);
         PushKey(SDL_SCANCODE_L, KMOD_NONE);
       }},
      {"the second menu", RowIs(kMenuRow, kMenu), [] { PushKey(SDL_SCANCODE_ESCAPE, KMOD_NONE); }},
      {"the second farewell", farewell_shown(), [] { PushKey(SDL_SCANCODE_SPACE, KMOD_NONE); }},
  });
  host::Options options;
  options.result = link;
  EXPECT_EQ(RunWindowsWatched(folder, watcher, options), host::kExitWriteFailed);
  EXPECT_EQ(watcher.Missed(), std::vector<std::string>{});
  const std::string records = Slurp(kept);
  EXPECT_NE(records.find("\"ear\":\"left\""), std::string::npos) << records;
}

// The close button: SDL tells it as the window's close event, and as a quit
// once the last window is closed; either ends the run.
void PushWindowClose() {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&event);
}

TEST(WindowHost, AltNStartsTheRisingSweepAndClosingTheWindowEndsItSilenced) {
  for (const auto close : {PushQuit, PushWindowClose}) {
    const TempFolder folder;
    ScriptedWatcher watcher({
        // Alt+N is 0 and then 31h, which the menu takes for "1".
        {"the menu", RowIs(kMenuRow, kMenu), [] { PushKey(SDL_SCANCODE_N, KMOD_LALT); }},
        {"the rising sweep", RowIs(kMenuRow + 1, "Beginning Test at 1 Hz (Ending at 32000)"),
         [] {}},
        {"a tone of the sweep", ToneFrom(200), close},
    });
    const WindowResult result = RunWindow(watcher, folder);
    EXPECT_EQ(result.exit_code, host::kExitWindowClosed);
    // The tones went up to 200 Hz, and the last change the speaker saw is silence.
    EXPECT_NE(result.tones.find(",5965,"), std::string::npos) << result.tones;  // 200 Hz
    ASSERT_FALSE(result.tones.empty());
    const std::string last =
        result.tones.substr(result.tones.rfind('\n', result.tones.size() - 2) + 1);
    EXPECT_NE(last.find(",0,0.000"), std::string::npos) << last;
  }
}

// A signal in the middle of a sweep. One that asks the run to end (all but
// the faults) ends it with the speaker silenced, the window closed and the
// outputs finished, and the process dies by it. After a fault the outputs are
// as last whole: no record, no WAV in place. In a child, so that the signal
// ends only the run.
// Far longer than a run to its signal takes, however loaded the host.
constexpr std::chrono::seconds kChildDeadline{60};

TEST(WindowHost, AnEndingSignalEndsTheRunSilencedAndThenTheProcessByIt) {
  struct Case {
    int signo;
    bool fault;
  };
  const Case cases[] = {{SIGTERM, false},  {SIGUSR1, false}, {SIGPIPE, false},
                        {SIGRTMIN, false}, {SIGSEGV, true},  {SIGABRT, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signo));
    const TempFolder folder;
    testing_process::Child child(testing_process::Forked{[&] {
      ScriptedWatcher watcher({
          {"the menu", RowIs(kMenuRow, kMenu), [] { PushKey(SDL_SCANCODE_1, KMOD_NONE); }},
          {"a tone of the sweep", ToneFrom(200), [&] { raise(c.signo); }},
      });
      RunWindow(watcher, folder, Kept::AllOutputs);
      return 99;  // not reached: the signal ends the process
    }});
    ASSERT_TRUE(child.Started());
    const std::optional<int> ended = child.WaitStatusWithin(kChildDeadline);
    ASSERT_TRUE(ended) << "still running after " << kChildDeadline.count() << " s: killed";
    const int status = *ended;
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signo);
    const std::string tones = Slurp(folder.File("tones.csv"));
    ASSERT_NE(tones.find(",5965,"), std::string::npos) << tones;  // 200 Hz played
    if (c.fault) {
      EXPECT_FALSE(std::filesystem::exists(folder.File("results.jsonl")));
      EXPECT_FALSE(std::filesystem::exists(folder.File("run.wav")));
      continue;
    }
    const std::string last = tones.substr(tones.rfind('\n', tones.size() - 2) + 1);
    EXPECT_NE(last.find(",0,0.000"), std::string::npos) << last;
    EXPECT_NE(Slurp(folder.File("results.jsonl")).find("\"outcome\":\"host_ended\""),
              std::string::npos);
    EXPECT_TRUE(Slurp(folder.File("run.wav")).starts_with("RIFF"));
  }
}

TEST(WindowHost, CtrlCBreaksTheProgramAndTheWindowKeepsItsLastScreen) {
  const TempFolder folder;
  ScriptedWatcher watcher({
      {"the menu", RowIs(kMenuRow, kMenu), [] { PushKey(SDL_SCANCODE_C, KMOD_LCTRL); }},
      {"the break's ^C",
       [](const Screen& s) {
         for (int row = 1; row <= 25; ++row) {
           if (s.RowText(row).find("^C") != std::string::npos) return true;
         }
         return false;
       },
       [] { PushKey(SDL_SCANCODE_RETURN, KMOD_NONE); }},
  });
  EXPECT_EQ(RunWindow(watcher, folder).exit_code, 255);
}

}  // namespace

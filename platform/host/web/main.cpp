// The page's main: the stand-in screen until a key starts the sound and the
// program, the run on the real-clock core, and the final screen with an offer
// to run again.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "platform/host/core/check_up_record.h"
#include "platform/host/core/cp437.h"
#include "platform/host/core/exit_codes.h"
#include "platform/host/core/page_address.h"
#include "platform/host/core/result_line.h"
#include "platform/host/core/run_sequence.h"
#include "platform/host/core/settings.h"
#include "platform/host/real_time/real_time_core.h"
#include "platform/host/web/page_bridge.h"
#include "platform/host/web/page_check_up.h"
#include "platform/host/web/page_frontend.h"
#include "platform/host/web/page_sound_check.h"
#include "platform/host/web/worklet_sink.h"
#include "platform/platform.h"

namespace {

using host::page::LineKind;

// What the user's PC showed before the program: the command prompt that
// started it, the cursor on the next line as DOS leaves it, where the
// farewell is written at the end.
machine::BootConfig StandInBoot() {
  machine::BootConfig boot;
  boot.user_screen = {"C:\\>TONALUX"};
  boot.cursor_col = 1;
  boot.cursor_row = 2;
  return boot;
}

// A host for booting the PC to look at it, with no program to run.
class StillHost final : public machine::Host {
 public:
  machine::Nanos Now() override { return 0; }
  void Wait(machine::Nanos) override {}
  void WaitForKey() override {}
};

host::Screen StandInScreen() {
  StillHost still;
  host::Screen screen;
  machine::RunProgram(still, StandInBoot(), [&screen] { screen = host::CaptureScreen(0); });
  return screen;
}

// The frontend the browser's events reach; there is one page.
host::PageFrontend* g_frontend = nullptr;
// The screen the canvas showed at the end of the last run, and the cells the
// page's test hook reads.
host::Screen g_shown;
std::array<std::uint16_t, machine::kColumns * machine::kRows> g_cells{};

std::string EndLine(const machine::ProgramExit& exit) {
  const std::string again = "Press a key to run the test again.";
  if (exit.report.empty() && exit.code == 0) return again;
  std::string report = exit.report;
  for (char& c : report) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return "The program ended with exit code " + std::to_string(exit.code) +
         (report.empty() ? "" : ": " + report) + ". " + again;
}

// What the page's records say of where they came from.
host::RecordSource PageSource(const std::optional<std::string>& setup_name) {
  const host::page::Browser browser = host::page::BrowserNamed();
  return {host::HostKind::Page, host::RecordAudio::SoundCard, setup_name,
          host::RecordBrowser{browser.name, browser.version}};
}

// The page's surroundings of a run: no files and no signals; the record kept
// in the browser, in the schema every host writes, marked with the check-up
// it is part of; refusals on the page.
class PageSurroundings final : public host::RunSurroundings {
 public:
  PageSurroundings(host::SinkFanOut& sinks, const host::AudioSettings& settings,
                   const std::optional<std::string>& setup_name,
                   const std::optional<std::string>& check_up)
      : sinks_(sinks), settings_(settings), setup_name_(setup_name), check_up_(check_up) {}

  std::vector<std::string> Finish(machine::Nanos end, host::RunRecord record) override {
    sinks_.Finish(end);
    // The run's end, its record as the page keeps it, its keeping in the
    // history view and the farewell's screen each take the page a while
    // after a long sweep (10, 16, 7 and 4 ms in WebKitGTK after 30 s): the
    // page gets a turn between them.
    host::page::AwaitEvent(0);
    host::RecordSource source = PageSource(setup_name_);
    source.check_up = check_up_;
    const std::string line = host::ResultLine(record, settings_, source);
    host::page::AwaitEvent(0);
    host::page::KeepRecord(line);
    host::page::AwaitEvent(0);
    kept_ = std::move(record);
    return {};
  }
  // The run's record, once it is kept.
  const std::optional<host::RunRecord>& Kept() const { return kept_; }
  void Tell(const std::string& line) override {
    host::page::ShowLine("tonalux: " + line, LineKind::Refusal);
  }

 private:
  host::SinkFanOut& sinks_;
  const host::AudioSettings& settings_;
  const std::optional<std::string>& setup_name_;
  const std::optional<std::string>& check_up_;
  std::optional<host::RunRecord> kept_;
};

// What the user listens with: their answer to the page's question, read
// through the settings' one parser, or else the address's.
std::optional<std::string> SetupNameOfRun(const std::optional<std::string>& of_address) {
  const std::string answered = host::page::SetupName();
  if (answered.empty()) return of_address;
  const host::GivenSetting given[] = {{"setup", answered}};
  const auto parsed = host::ParseSettings(host::SettingSource::PageAddress, given);
  if (const auto* refusal = std::get_if<host::SettingRefusal>(&parsed)) {
    host::page::ShowLine("tonalux: " + refusal->message, LineKind::Refusal);
    return of_address;
  }
  return std::get<host::Options>(parsed).setup_name;
}

// The page's part of a run: the program on the real-time core, the canvas
// and the browser's keys; its final screen shown until the next run.
class OnThePage final : public host::RunHost {
 public:
  OnThePage(host::RunClock& clock, host::SinkFanOut& sinks, host::TextModePainter& painter,
            host::PageFrontend& shown, const host::RunClock& idle_clock)
      : clock_(clock), sinks_(sinks), painter_(painter), shown_(shown), idle_clock_(idle_clock) {}

  host::RunEnd Run(const std::function<void()>& program) override {
    host::PageFrontend frontend(clock_, painter_);
    host::RealTimeCore core(clock_, frontend, sinks_);
    frontend.Attach(&core);
    g_frontend = &frontend;
    // A page hidden since its key starts paused.
    if (host::page::Hidden()) frontend.VisibilityChanged(true);
    host::RunEnd ended;
    ended.program = machine::RunProgram(core, StandInBoot(), program);
    ended.end = core.Now();
    g_frontend = nullptr;
    frontend.Attach(nullptr);
    ended.record = core.Record(std::chrono::system_clock::now(), ended.program->code);
    return ended;
  }

  // Shown until the next run on the page's own clock, whose turns blink it.
  int Farewell(const host::RunEnd& ended) override {
    const host::Screen final_screen = host::CaptureScreen(idle_clock_.ReadNs());
    g_shown = final_screen;
    shown_.Present(final_screen);
    host::page::ShowLine(EndLine(*ended.program), LineKind::Note);
    host::page::RunEnded(ended.program->code);
    return 0;
  }

 private:
  host::RunClock& clock_;
  host::SinkFanOut& sinks_;
  host::TextModePainter& painter_;
  host::PageFrontend& shown_;
  const host::RunClock& idle_clock_;
};

// What lasts on the page from run to run.
struct PageState {
  host::RunClock idle_clock;
  // One painter for the canvas: a run's frontend and the idle screen's take
  // turns at it, and each draws what changed since the other drew.
  host::TextModePainter painter;
  host::PageFrontend shown{idle_clock, painter};
  std::optional<std::string> setup_of_address;
};

// One run of the program through the run sequence, to the settings' ear; its
// record, marked with the check-up's id when it is one of a check-up's.
std::optional<host::RunRecord> RunOnce(PageState& page, const host::AudioSettings& settings,
                                       int rate, const std::optional<std::string>& check_up) {
  host::page::SetSound(settings);
  host::page::ShowLine("", LineKind::Note);
  host::RunClock clock;
  host::SinkFanOut sinks;
  sinks.Add(std::make_unique<host::WorkletSink>(clock, rate));
  const std::optional<std::string> setup_name = SetupNameOfRun(page.setup_of_address);
  PageSurroundings surroundings(sinks, settings, setup_name, check_up);
  OnThePage on_the_page(clock, sinks, page.painter, page.shown, page.idle_clock);
  host::RunSequence(surroundings, on_the_page, ProgramMain);
  return surroundings.Kept();
}

// The check-up from the address's seed, or else the system's random source;
// its line kept beside its runs'.
void CheckUpOnPage(PageState& page, const host::AudioSettings& settings, int rate,
                   std::optional<std::uint64_t> seed) {
  if (!seed) {
    std::random_device device;
    seed = (std::uint64_t(device()) << 32) ^ device();
  }
  host::page::ShowLine("", LineKind::Note);
  const host::CheckUpRecord record = host::page::RunPageCheckUp(
      settings, rate, *seed,
      [&](host::Ear ear, const std::string& id) {
        host::AudioSettings run = settings;
        run.ear = ear;
        return RunOnce(page, run, rate, id);
      },
      [&](const host::CheckUpRecord& ended) {
        host::page::KeepRecord(
            host::CheckUpLine(ended, PageSource(SetupNameOfRun(page.setup_of_address))));
      });
  host::page::SetSound(settings);
  host::page::ShowLine(
      std::string(record.complete ? "The check-up is done" : "The check-up ended part way") +
          ": its record is kept in Your results. Press a key to start the "
          "hearing test.",
      LineKind::Note);
}

int RunPage() {
  const auto parsed = host::SettingsOfAddress(host::page::Query());
  const host::Screen stand_in = StandInScreen();
  PageState page;
  host::PageFrontend& shown = page.shown;
  shown.Present(stand_in);
  g_shown = stand_in;
  if (const auto* refusal = std::get_if<host::SettingRefusal>(&parsed)) {
    host::page::ShowLine("tonalux: " + refusal->message, LineKind::Refusal);
    return host::kExitUsage;
  }
  host::AudioSettings settings = std::get<host::Options>(parsed).sound;
  page.setup_of_address = std::get<host::Options>(parsed).setup_name;
  const std::optional<std::uint64_t> check_up_seed = std::get<host::Options>(parsed).check_up_seed;
  host::page::OfferEar(settings.ear);
  host::page::ShowLine("Press a key to start the hearing test.", LineKind::Note);
  for (;;) {
    const host::page::Start start = shown.AwaitStart(settings);
    const int rate = start.rate;
    if (rate == 0) return host::kExitNoAudio;
    // The page sets the ear between runs; the program stays as it is.
    settings.ear = host::page::ChosenEar(settings.ear);
    if (start.wanted == host::page::Wanted::SoundCheck) {
      host::page::PlaySoundCheck(settings, rate);
      continue;
    }
    if (start.wanted == host::page::Wanted::CheckUp) {
      CheckUpOnPage(page, settings, rate, check_up_seed);
      continue;
    }
    RunOnce(page, settings, rate, std::nullopt);
  }
}

}  // namespace

// The browser's events, from page.js.
extern "C" {

EMSCRIPTEN_KEEPALIVE void tonalux_key(const char* code, int shift, int ctrl, int alt, int caps_lock,
                                      int num_lock, int pressed, double age_ms) {
  if (g_frontend == nullptr) return;
  const host::Modifiers held{shift != 0, ctrl != 0, alt != 0, caps_lock != 0, num_lock != 0};
  g_frontend->KeyEvent(code, held, pressed != 0, machine::Nanos(age_ms * 1e6));
}

EMSCRIPTEN_KEEPALIVE void tonalux_visibility(int hidden) {
  if (g_frontend != nullptr) g_frontend->VisibilityChanged(hidden != 0);
}

// The test hook's view of the screen: video memory now, and what the canvas
// shows (the final screen between runs), each cell its character and attribute.
EMSCRIPTEN_KEEPALIVE const std::uint16_t* tonalux_cells() {
  g_cells = g_frontend != nullptr ? host::CaptureScreen(0).cells : g_shown.cells;
  return g_cells.data();
}

EMSCRIPTEN_KEEPALIVE const std::uint16_t* tonalux_shown_cells() {
  g_cells = g_frontend != nullptr ? g_frontend->Shown().cells : g_shown.cells;
  return g_cells.data();
}

// What the canvas shows as text, for the screen reader: the rows first..last
// (0-based) in UTF-8, each ended by a line feed.
EMSCRIPTEN_KEEPALIVE const char* tonalux_shown_text(int first_row, int last_row) {
  static std::string text;
  const host::Screen& screen = g_frontend != nullptr ? g_frontend->Shown() : g_shown;
  text.clear();
  for (int row = std::max(first_row, 0); row <= std::min(last_row, machine::kRows - 1); ++row) {
    for (int column = 0; column < machine::kColumns; ++column) {
      host::AppendUtf8(
          text,
          host::Cp437Glyph(Byte(screen.cells[std::size_t(row * machine::kColumns + column)])));
    }
    text.push_back('\n');
  }
  return text.c_str();
}

}  // extern "C"

int main() {
  try {
    return RunPage();
  } catch (...) {
    host::page::ShowLine("tonalux: internal error", LineKind::Refusal);
  }
  return host::kExitInternalError;
}

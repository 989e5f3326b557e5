// The page's main: the stand-in screen until a key starts the sound and the
// program, the run on the real-clock core, and the final screen with an offer
// to run again.
#include <emscripten/emscripten.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <variant>

#include "platform/host/core/cp437.h"
#include "platform/host/core/exit_codes.h"
#include "platform/host/core/page_address.h"
#include "platform/host/core/result_line.h"
#include "platform/host/real_time/real_time_core.h"
#include "platform/host/web/page_bridge.h"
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

int RunPage() {
  const auto parsed = host::SettingsOfAddress(host::page::Query());
  const host::Screen stand_in = StandInScreen();
  host::RunClock idle_clock;
  // One painter for the canvas: a run's frontend and the idle screen's take
  // turns at it, and each draws what changed since the other drew.
  host::TextModePainter painter;
  host::PageFrontend shown(idle_clock, painter);
  shown.Present(stand_in);
  g_shown = stand_in;
  if (const auto* refusal = std::get_if<host::SettingRefusal>(&parsed)) {
    host::page::ShowLine("tonalux: " + refusal->message, LineKind::Refusal);
    return host::kExitUsage;
  }
  host::AudioSettings settings = std::get<host::Options>(parsed).sound;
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
    host::page::SetSound(settings);
    host::page::ShowLine("", LineKind::Note);
    host::RunClock clock;
    host::SinkFanOut sinks;
    sinks.Add(std::make_unique<host::WorkletSink>(clock, rate));
    host::PageFrontend frontend(clock, painter);
    host::RealTimeCore core(clock, frontend, sinks);
    frontend.Attach(&core);
    g_frontend = &frontend;
    // A page hidden since its key starts paused.
    if (host::page::Hidden()) frontend.VisibilityChanged(true);
    const machine::ProgramExit exit = machine::RunProgram(core, StandInBoot(), ProgramMain);
    const machine::Nanos end = core.Now();
    g_frontend = nullptr;
    frontend.Attach(nullptr);
    sinks.Finish(end);
    // Kept in the browser, in the schema every host writes.
    host::page::KeepRecord(
        host::ResultLine(core.Record(std::chrono::system_clock::now(), exit.code), settings,
                         {host::RecordHost::Page, host::RecordAudio::SoundCard}));
    // Shown until the next run on the page's own clock, whose turns blink it.
    const host::Screen final_screen = host::CaptureScreen(idle_clock.ReadNs());
    g_shown = final_screen;
    shown.Present(final_screen);
    host::page::ShowLine(EndLine(exit), LineKind::Note);
    host::page::RunEnded(exit.code);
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

// What the canvas shows as text, for the screen reader: the rows in UTF-8,
// each ended by a line feed.
EMSCRIPTEN_KEEPALIVE const char* tonalux_shown_text() {
  static std::string text;
  const host::Screen& screen = g_frontend != nullptr ? g_frontend->Shown() : g_shown;
  text.clear();
  for (int row = 0; row < machine::kRows; ++row) {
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

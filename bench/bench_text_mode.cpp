// The cost of one picture of the text screen, which a window or web page
// draws each time the screen changes (at most once a frame, 70 a second).
#include "bench/bench_timing.h"
#include "platform/host/headless/headless_host.h"
#include "platform/host/headless/key_script.h"
#include "platform/host/text_mode/text_mode_picture.h"
#include "platform/platform.h"

namespace {

// A busy screen: every character, every attribute, blinking, the cursor on.
host::Screen BusyScreen() {
  host::Screen screen;
  screen.palette = machine::kDefaultPalette;
  screen.palette[6] = 9;
  for (std::size_t cell = 0; cell < screen.cells.size(); ++cell) {
    screen.cells[cell] = Word((cell % 256) | ((cell * 7 / 5) % 256) << 8);
  }
  return screen;
}

// The screen at every frame of ten seconds of a rising sweep with its
// frequency shown, as a window would be given it.
std::vector<host::Screen> SweepFrames() {
  host::HeadlessConfig config;
  config.keys = std::get<std::vector<host::ScriptedKey>>(host::ParseKeyScript("1@3000 x@14000"));
  for (machine::Nanos at = 3500 * host::kNanosPerMs; at < 13500 * host::kNanosPerMs;
       at += machine::kFramePeriod) {
    config.snapshots.push_back(at);
  }
  config.time_limit = 20000 * host::kNanosPerMs;
  return host::RunHeadless(config, ProgramMain).snapshots;
}

void SweepFramesPainted() {
  const std::vector<host::Screen> frames = SweepFrames();
  std::vector<double> ms;
  std::vector<double> cells;
  for (int pass = 0; pass < 5; ++pass) {
    host::TextModePainter painter;
    painter.Paint(frames.front(), host::BlinkPhaseAt(frames.front().at));
    for (const host::Screen& frame : frames) {
      const auto start = BenchClock::now();
      painter.Paint(frame, host::BlinkPhaseAt(frame.at));
      ms.push_back(MsSince(start));
      cells.push_back(painter.CellsDrawn());
    }
  }
  // The window host's goal is 2% of a core in all during a sweep.
  ReportSpread("TextModePainter, each frame of a sweep", ms, "ms", 0.2);
  const Spread spread = SpreadOf(ms);
  // At 70 frames a second, the share of one core that painting takes.
  ReportAgainstGoal("TextModePainter at 70 frames a second, share of a core", spread.mean * 70 / 10,
                    "%", 0.5);
  std::printf("cells drawn per frame: mean %.1f, most %.0f\n", SpreadOf(cells).mean,
              SpreadOf(cells).worst);
}

}  // namespace

int main() {
  const host::Screen screen = BusyScreen();
  std::size_t checksum = 0;
  std::size_t sample = 0;
  const auto fresh = WallMsOfRuns(2000, [&] {
    const host::Picture picture = host::DrawTextMode(screen, host::BlinkPhaseAt(0));
    checksum += picture.rgba[sample++ * 4099 % picture.rgba.size()];
  });
  host::Picture kept;
  const auto into_kept = WallMsOfRuns(2000, [&] {
    host::DrawTextMode(screen, host::BlinkPhaseAt(0), kept);
    checksum += kept.rgba[sample++ * 4099 % kept.rgba.size()];
  });
  // A whole picture is drawn at the start and when the palette or the blink
  // switch changes: well within one 14.3 ms frame.
  ReportSpread("DrawTextMode, 80x25 cells to a new 720x400 RGBA picture", fresh, "ms", 2);
  ReportSpread("DrawTextMode into a kept picture", into_kept, "ms", 2);
  std::printf("checksum\t%zu\n", checksum);
  SweepFramesPainted();
}

// Reading the headless options, running, and writing what the run left.
#include "platform/host/headless/headless_command.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>

#include "platform/host/core/cp437.h"
#include "platform/host/core/exit_codes.h"
#include "platform/host/headless/key_script.h"
#include "platform/host/headless/report.h"
#include "platform/host/options/user_screen.h"
#include "platform/host/outputs/outputs.h"
#include "platform/host/png/png_image.h"
#include "platform/host/signals/ending_signals.h"
#include "platform/host/text_mode/text_mode_picture.h"

namespace host {

namespace {

struct UsageError {
  std::string message;
};

Nanos NanosOf(std::chrono::milliseconds ms) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(ms).count();
}

HeadlessConfig ConfigFrom(const Options& options) {
  HeadlessConfig config;
  auto parsed = ParseKeyScript(options.keys);
  if (const auto* error = std::get_if<ScriptError>(&parsed)) throw UsageError{error->message};
  config.keys = std::get<std::vector<ScriptedKey>>(std::move(parsed));
  for (const std::chrono::milliseconds at : options.snapshots)
    config.snapshots.push_back(NanosOf(at));
  config.time_limit = NanosOf(options.max_time);
  config.boot.adapter =
      options.mono ? machine::AdapterKind::Monochrome : machine::AdapterKind::Color;
  config.boot.cursor_col = options.cursor_col;
  config.boot.cursor_row = options.cursor_row;
  if (options.user_screen) {
    auto screen = ReadUserScreen(*options.user_screen);
    if (const auto* error = std::get_if<UserScreenError>(&screen)) throw UsageError{error->message};
    config.boot.user_screen = std::get<std::vector<std::string>>(std::move(screen));
  }
  return config;
}

// The screen a screenshot shows: the snapshot at its time, or the end's.
const Screen& ScreenAt(const HeadlessResult& result, std::optional<std::chrono::milliseconds> at) {
  if (at) {
    for (const Screen& snapshot : result.snapshots) {
      if (snapshot.at == NanosOf(*at)) return snapshot;
    }
  }
  return result.final_screen;
}

// Pictures with the blink phase fixed: blinking characters and the cursor shown.
void WriteScreenshots(RunOutputs& outputs, const HeadlessResult& result) {
  for (RunOutputs::Screenshot& screenshot : outputs.Screenshots()) {
    screenshot.file.Write(EncodePng(DrawTextMode(ScreenAt(result, screenshot.at), BlinkPhase{})));
  }
}

}  // namespace

int RunHeadlessCommand(const Options& options, const std::function<void()>& program) {
  HeadlessConfig config;
  try {
    config = ConfigFrom(options);
  } catch (const UsageError& error) {
    std::cerr << "tonalux: " << error.message << "\n";
    return kExitUsage;
  }
  // A fault leaves no temporary file; a signal that asks the run to end
  // stops the virtual clock's run, and the process ends by it once the
  // outputs are finished.
  const EndingSignals signals;
  auto opened = RunOutputs::Open(options, HostKind::Headless);
  if (const auto* refusal = std::get_if<Refusal>(&opened)) {
    std::cerr << "tonalux: " << refusal->message << "\n";
    return refusal->exit_code;
  }
  RunOutputs& outputs = std::get<RunOutputs>(opened);
  if (const auto refusal = outputs.Begin()) {
    std::cerr << "tonalux: " << refusal->message << "\n";
    return refusal->exit_code;
  }

  // The tone log's rows and the WAV's samples as each change happens, so that
  // a long run never sits whole in memory.
  SinkFanOut sinks;
  outputs.MoveSinksInto(sinks);
  config.on_speaker = [&sinks](const machine::SpeakerEvent& event) { sinks.Play(event); };
  config.asked_to_end = [] { return EndingSignals::Asked() != 0; };
  const HeadlessResult result = RunHeadless(config, program);

  outputs.WriteMain(options.report ? JsonReport(result) : ScreenText(result.final_screen));
  WriteScreenshots(outputs, result);
  // A file takes its samples at once: no output is later than the speaker.
  const RunRecord record{std::chrono::system_clock::now(),
                         result.exit_code,
                         result.shown,
                         result.tones,
                         result.key_times,
                         sinks.Rate(),
                         {},
                         0};
  const std::vector<std::string> failures = outputs.FinishAll(sinks, result.end, record);
  TellFailures(failures);
  if (const int signo = EndingSignals::Asked()) EndingSignals::DieBy(signo);

  // Whole milliseconds: a stream's default format would give a late end as 5e+06.
  const std::int64_t end_ms = result.end / kNanosPerMs;
  switch (result.stop) {
    case HostStop::OutOfKeys:
      std::cerr << "tonalux: the key script ran out; the program waits for a key (at " << end_ms
                << " ms)\n";
      break;
    case HostStop::TimeLimit:
      std::cerr << "tonalux: the run reached --max-ms " << options.max_time.count()
                << " before the program ended\n";
      break;
    case HostStop::Asked: break;  // not reached: the process ended by the signal
    case HostStop::None:
      if (!result.report.empty() && *result.exit_code != kExitBreak) {
        std::cerr << "tonalux: " << result.report << "\n";
      }
      break;
  }
  // A lost output outweighs how the run ended: what it was run for is missing.
  if (!failures.empty()) return kExitWriteFailed;
  if (result.stop != HostStop::None) return kExitHostStopped;
  return *result.exit_code;
}

}  // namespace host

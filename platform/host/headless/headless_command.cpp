// Reading the headless options, running, and writing what the run left.
#include "platform/host/headless/headless_command.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <utility>

#include "platform/host/core/cp437.h"
#include "platform/host/core/exit_codes.h"
#include "platform/host/headless/key_script.h"
#include "platform/host/headless/report.h"
#include "platform/host/headless/screenshot_names.h"
#include "platform/host/options/user_screen.h"
#include "platform/host/outputs/host_files.h"
#include "platform/host/outputs/native_run.h"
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

// The files a headless run owns: the report to --report, or the final
// screen's text to standard output without it; a --screenshot picture for
// each snapshot and the end; the user screen it reads. Its length is bounded
// before it starts.
HostFiles HeadlessFiles(const Options& options) {
  HostFiles files{HostKind::Headless, {}, UnaskedRecord::None, options.max_time};
  files.files.push_back(options.report
                            ? HostFile{HostFile::Use::Written, "--report", *options.report}
                            : HostFile{HostFile::Use::Written, "the screen", "-",
                                       HostFile::Bytes::Text, Delivery::WhenFinished, "--report"});
  if (options.screenshot) {
    for (const ScreenshotFile& picture : ScreenshotNames(*options.screenshot, options.snapshots)) {
      files.files.push_back(
          {HostFile::Use::Written, "--screenshot", picture.path, HostFile::Bytes::Binary});
    }
  }
  if (options.user_screen) {
    files.files.push_back({HostFile::Use::Read, "--user-screen", *options.user_screen});
  }
  return files;
}

// The report or the final screen, then the pictures, with the blink phase
// fixed: blinking characters and the cursor shown. In HeadlessFiles' order.
void WriteHostFiles(const Options& options, RunOutputs& outputs, const HeadlessResult& result) {
  std::span<OutputFile> files = outputs.HostWritten();
  files[0].Write(options.report ? JsonReport(result) : ScreenText(result.final_screen));
  if (!options.screenshot) return;
  std::size_t next = 1;
  for (const ScreenshotFile& picture : ScreenshotNames(*options.screenshot, options.snapshots)) {
    files[next++].Write(EncodePng(DrawTextMode(ScreenAt(result, picture.at), BlinkPhase{})));
  }
}

// The headless host's part of the sequence: the program on the virtual clock,
// with the tone log's rows and the WAV's samples written as each change
// happens, so that a long run never sits whole in memory.
class OnTheVirtualClock final : public RunHost {
 public:
  OnTheVirtualClock(const Options& options, HeadlessConfig config, NativeRun& surroundings,
                    std::optional<std::string> check_up = std::nullopt)
      : options_(options),
        config_(std::move(config)),
        surroundings_(surroundings),
        check_up_(std::move(check_up)) {}

  std::optional<Refusal> Open() override {
    if (check_up_) surroundings_.Outputs().MarkCheckUp(*check_up_);
    return std::nullopt;
  }

  RunEnd Run(const std::function<void()>& program) override {
    SinkFanOut& sinks = surroundings_.Sinks();
    config_.on_speaker = [&sinks](const machine::SpeakerEvent& event) { sinks.Play(event); };
    config_.asked_to_end = [] { return EndingSignals::Asked() != 0; };
    result_ = RunHeadless(config_, program);
    RunEnd ended;
    ended.end = result_.end;
    ended.record = RunRecord{std::chrono::system_clock::now(),
                             result_.exit_code,
                             result_.shown,
                             result_.tones,
                             result_.key_times,
                             sinks.Rate(),
                             {},
                             0};
    if (result_.stop == HostStop::None) {
      ended.program = machine::ProgramExit{*result_.exit_code, result_.report};
    } else if (result_.stop == HostStop::Asked) {
      ended.signo = EndingSignals::Asked();
    } else {
      ended.host_exit = kExitHostStopped;
    }
    return ended;
  }

  void Leave(const RunEnd& ended) override {
    kept_ = ended.record;
    WriteHostFiles(options_, surroundings_.Outputs(), result_);
  }

  void TellEnd(const RunEnd& /*ended*/) override {
    // Whole milliseconds: a stream's default format would give a late end as 5e+06.
    const std::int64_t end_ms = result_.end / kNanosPerMs;
    switch (result_.stop) {
      case HostStop::OutOfKeys:
        std::cerr << "tonalux: the key script ran out; the program waits for a key (at " << end_ms
                  << " ms)\n";
        break;
      case HostStop::TimeLimit:
        std::cerr << "tonalux: the run reached --max-ms " << options_.max_time.count()
                  << " before the program ended\n";
        break;
      case HostStop::Asked: break;  // not reached: the process ended by the signal
      case HostStop::None:
        if (!result_.report.empty() && *result_.exit_code != kExitBreak) {
          std::cerr << "tonalux: " << result_.report << "\n";
        }
        break;
    }
  }

 private:
  const Options& options_;
  HeadlessConfig config_;
  NativeRun& surroundings_;
  std::optional<std::string> check_up_;
  HeadlessResult result_;
  std::optional<RunRecord> kept_;

 public:
  const std::optional<RunRecord>& Kept() const { return kept_; }
};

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
  NativeRun surroundings(options, HeadlessFiles(options));
  OnTheVirtualClock on_the_clock(options, std::move(config), surroundings);
  return RunSequence(surroundings, on_the_clock, program);
}

CheckUpRun RunHeadlessForCheckUp(const Options& options, HeadlessConfig config,
                                 const std::string& check_up_id,
                                 const std::function<void()>& program) {
  NativeRun surroundings(options, HeadlessFiles(options));
  OnTheVirtualClock on_the_clock(options, std::move(config), surroundings, check_up_id);
  CheckUpRun run;
  run.exit_code = RunSequence(surroundings, on_the_clock, program);
  run.record = on_the_clock.Kept();
  if (run.record) run.source = surroundings.Outputs().Source();
  return run;
}

}  // namespace host

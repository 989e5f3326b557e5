// Reading the headless options, running, and writing what the run left.
#include "platform/host/headless/headless_command.h"

#include <fstream>
#include <iostream>

#include "platform/host/cp437.h"
#include "platform/host/headless/key_script.h"
#include "platform/host/headless/report.h"
#include "platform/host/headless/user_screen.h"
#include "platform/host/outputs.h"

namespace host {

namespace {

struct UsageError {
  std::string message;
};

HeadlessConfig ConfigFrom(const Options& options) {
  HeadlessConfig config;
  auto parsed = ParseKeyScript(options.keys);
  if (const auto* error = std::get_if<ScriptError>(&parsed)) throw UsageError{error->message};
  config.keys = std::get<std::vector<ScriptedKey>>(std::move(parsed));
  for (const long long ms : options.snapshot_ms) config.snapshots.push_back(ms * kNanosPerMs);
  config.time_limit = options.max_ms * kNanosPerMs;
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

}  // namespace

int RunHeadlessCommand(const Options& options, const std::function<void()>& program) {
  HeadlessConfig config;
  try {
    config = ConfigFrom(options);
  } catch (const UsageError& error) {
    std::cerr << "tonalux: " << error.message << "\n";
    return kExitUsage;
  }
  if (!CanWrite(options.report) || !CanWrite(options.tones) || !CanWrite(options.wav)) {
    return kExitUsage;
  }

  const HeadlessResult result = RunHeadless(config, program);

  bool written = true;
  if (options.report) {
    written = WriteOutput(*options.report, JsonReport(result)) && written;
  } else {
    std::cout << ScreenText(result.final_screen) << std::flush;
  }
  written = WriteSpeakerOutputs(options, result.tones, result.end) && written;

  const double end_ms = double(result.end) / double(kNanosPerMs);
  switch (result.stop) {
    case HostStop::OutOfKeys:
      std::cerr << "tonalux: the key script ran out while the program waits for a key (at "
                << end_ms << " ms)\n";
      return kExitHostStopped;
    case HostStop::TimeLimit:
      std::cerr << "tonalux: the run reached --max-ms " << options.max_ms
                << " before the program ended\n";
      return kExitHostStopped;
    case HostStop::None: break;
  }
  if (!result.report.empty() && *result.exit_code != 255) {
    std::cerr << "tonalux: " << result.report << "\n";
  }
  if (!written) return kExitUsage;
  return *result.exit_code;
}

}  // namespace host

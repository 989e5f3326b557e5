// Reading the headless options, running, and writing what the run left.
#include "platform/host/headless/headless_command.h"

#include <fstream>
#include <iostream>

#include "platform/host/cp437.h"
#include "platform/host/headless/key_script.h"
#include "platform/host/headless/report.h"
#include "platform/host/outputs.h"

namespace host {

namespace {

struct UsageError {
  std::string message;
};

std::vector<std::string> ReadUserScreen(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw UsageError{"cannot read the user screen file '" + path + "'"};
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lines.size() == std::size_t(machine::kRows)) {
      throw UsageError{"the user screen file '" + path + "' has more than 25 lines"};
    }
    const std::optional<std::string> text = Cp437FromUtf8(line);
    if (!text) throw UsageError{"the user screen file '" + path + "' is not UTF-8 text"};
    lines.push_back(text->substr(0, machine::kColumns));
  }
  if (file.bad()) throw UsageError{"cannot read the user screen file '" + path + "'"};
  return lines;
}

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
  if (options.user_screen) config.boot.user_screen = ReadUserScreen(*options.user_screen);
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

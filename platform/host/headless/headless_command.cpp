// Reading the headless options, running, and writing what the run left.
#include "platform/host/headless/headless_command.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/host/audio/wav_file.h"
#include "platform/host/cp437.h"
#include "platform/host/headless/key_script.h"
#include "platform/host/headless/report.h"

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

bool WriteOutput(const std::string& path, const std::string& text) {
  if (path == "-") {
    std::cout << text << std::flush;
    return bool(std::cout);
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) std::cerr << "tonalux: cannot write '" << path << "'\n";
  return bool(file);
}

// Output files are checked before the run, so a long run is not lost to a typo.
void CheckWritable(const std::optional<std::string>& path) {
  if (!path || *path == "-") return;
  std::ofstream file(*path, std::ios::binary | std::ios::app);
  if (!file) throw UsageError{"cannot write '" + *path + "'"};
}

}  // namespace

int RunHeadlessCommand(const Options& options, const std::function<void()>& program) {
  HeadlessConfig config;
  try {
    config = ConfigFrom(options);
    CheckWritable(options.report);
    CheckWritable(options.tones);
    CheckWritable(options.wav);
  } catch (const UsageError& error) {
    std::cerr << "tonalux: " << error.message << "\n";
    return kExitUsage;
  }

  const HeadlessResult result = RunHeadless(config, program);

  bool written = true;
  if (options.report) {
    written = WriteOutput(*options.report, JsonReport(result)) && written;
  } else {
    std::cout << ScreenText(result.final_screen) << std::flush;
  }
  if (options.tones) written = WriteOutput(*options.tones, TonesCsv(result.tones)) && written;
  if (options.wav) {
    const bool wav_written =
        WriteWav(*options.wav, RenderEvents(result.tones, result.end, options.sound));
    if (!wav_written) std::cerr << "tonalux: cannot write '" << *options.wav << "'\n";
    written = wav_written && written;
  }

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

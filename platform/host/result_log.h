// The record a run leaves with --result FILE: one JSON line appended per run,
// so that the result outlasts the screen it was shown on.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/host/audio/tone_synth.h"
#include "platform/host/output_file.h"
#include "platform/host/shown_result.h"
#include "platform/machine/machine.h"

namespace host {

// What a host knows at the end of a run, as plain values.
struct RunRecord {
  // The wall clock at the run's end: the record's only reading of it.
  std::chrono::system_clock::time_point ended;
  std::optional<int> exit_code;      // none when the host ended the run
  std::optional<ShownResult> shown;  // none when no sweep showed its result
  std::span<const machine::SpeakerEvent> tones;
  std::span<const machine::Nanos> key_times;  // when each key arrived, in order
  int output_rate_hz = 0;                     // 0: the output takes no samples
  std::chrono::nanoseconds output_latency{};  // from an event to its sound leaving
  AudioSettings sound;
};

// The record as one line of JSON, its line end included.
std::string ResultLine(const RunRecord& record);

// The file --result names, checked before the run and appended to after it.
class ResultLog {
 public:
  // Refuses, before the run, a path no line could be appended to: a
  // directory, a file or folder this user may not write, a folder that is not
  // there, a FIFO no one reads. Creates nothing.
  static std::variant<ResultLog, OpenFailure> Check(const std::string& path);

  // Appends the line with one write, under an advisory lock, after a line
  // end if the file's last line lacks one; earlier lines are never touched,
  // and a line the file took only in part is cut off again. Why not, when
  // it could not be appended.
  std::optional<std::string> Append(std::string_view line) const;

 private:
  explicit ResultLog(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace host

// The files a run leaves, for the native hosts: checked and opened before the run,
// so that a long run is not lost to a typo, fed during it, finished after it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/host/core/result_line.h"
#include "platform/host/core/run_sequence.h"
#include "platform/host/core/settings.h"
#include "platform/host/outputs/host_files.h"
#include "platform/host/outputs/output_file.h"
#include "platform/host/outputs/result_log.h"
#include "platform/host/outputs/temporary_files.h"
#include "platform/host/outputs/tone_log.h"
#include "platform/host/outputs/wav_sink.h"
#include "platform/host/signals/give_back.h"
#include "platform/machine/machine.h"

namespace host {

// Whether the path ("-": standard output) is a terminal, whose state a binary
// file's bytes would change as if they were its commands.
bool IsTerminal(const std::string& path);

// The file a run's record goes to: the one --result names, else, where the
// host keeps one unasked, the state folder's, made if need be; none with
// --no-result, or where no folder can be had (said once).
std::optional<std::string> ResultFile(const Options& options, UnaskedRecord unasked);

class RunOutputs {
 public:
  // Checks every output of the options and of the host and opens it: no two
  // outputs, and no output and input, may name one file or both go to
  // standard output. The tone log is made ready but not begun. Nothing the
  // user has is changed when a run is refused. Without --result the record
  // goes where the host keeps it unasked; where none can be kept, one line on
  // standard error says so and the run goes on. `played_on` is what the run's
  // device is, for its record: none when it plays on no device.
  static std::variant<RunOutputs, Refusal> Open(const Options& options, const HostFiles& host,
                                                RecordAudio played_on = RecordAudio::None);

  // Begins the WAV and the tone log with their headers, once nothing else
  // can refuse the run: a refused run leaves the user's files as they were.
  std::optional<Refusal> Begin();

  // Hands the tone log and the WAV file over as sinks of the speaker, after
  // those already there (the sound card first): they are finished with them.
  void MoveSinksInto(SinkFanOut& sinks);

  // The host's written files, in the order it declared them: the host
  // writes them, and they are finished with the run's other files.
  std::span<OutputFile> HostWritten() { return host_written_; }

  // Puts the host's files in place. What could not be written, a line for a
  // message each; none when all was.
  std::vector<std::string> Finish();

  // The run is part of a check-up: its record names it.
  void MarkCheckUp(std::string id) { source_.check_up = std::move(id); }
  const RecordSource& Source() const { return source_; }

  // Appends the run's line to --result; why not, when it could not be.
  // The sound it was set to play is the options'.
  std::optional<std::string> AppendResult(const RunRecord& record) const;

  // The end of every run, whichever host: the sinks finished at `end` (the
  // sound card first: its ramp played out, closed), the other
  // outputs put in place, and then the record appended, which says whether
  // an output was lost. What could not be written, a line each.
  std::vector<std::string> FinishAll(SinkFanOut& sinks, machine::Nanos end, RunRecord record);

 private:
  RunOutputs() = default;

  std::vector<OutputFile> host_written_;
  std::unique_ptr<ToneLog> tones_;
  std::unique_ptr<WavSink> wav_;
  std::optional<ResultLog> result_;
  AudioSettings sound_;  // what the run plays, for its record
  RecordSource source_;  // what it comes from, for its record
  // A fault or std::terminate leaves no temporary file of these behind.
  GiveBackStep temporaries_removed_{RemoveTemporariesFromSignal};
};

// What could not be written, a line each on standard error.
void TellFailures(std::span<const std::string> failures);

}  // namespace host

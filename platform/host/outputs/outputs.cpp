// Output files of a run.
#include "platform/host/outputs/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <utility>
#include <vector>

#include "platform/host/core/exit_codes.h"
#include "platform/host/core/messages.h"
#include "platform/host/outputs/missing_folder.h"
#include "platform/host/outputs/path_identity.h"
#include "platform/host/outputs/record_place.h"

namespace host {

namespace {

// A file a run reads or writes, under the name its option gives it.
struct Use {
  std::string what;  // "--tones", or what the host calls its own file
  std::string path;
  bool input = false;
  std::string moved_by{};  // see HostFile
};

void TellNoRecord(std::string_view message) { std::cerr << "tonalux: " << message << "\n"; }

// A device the run plays on wins over --wav: a run with both is recorded with the device. With
// neither, `audio` keeps its default.
RecordSource SourceOf(const Options& options, HostKind host, RecordAudio played_on) {
  RecordSource source;
  source.setup_name = options.setup_name;
  source.host = host;
  if (played_on != RecordAudio::None) {
    source.audio = played_on;
  } else if (options.wav) {
    source.audio = RecordAudio::File;
  }
  return source;
}

// The host's files first, then those every host has.
std::vector<Use> UsesOf(const Options& options, const HostFiles& host,
                        const std::optional<std::string>& result) {
  // The order decides which clash is told: SharedFile stops at the first pair it finds, and names
  // the earlier use first in most of its messages.
  std::vector<Use> uses;
  for (const HostFile& file : host.files) {
    uses.push_back({file.what, file.path, file.use == HostFile::Use::Read, file.moved_by});
  }
  if (options.tones) uses.push_back({"--tones", *options.tones});
  if (options.wav) uses.push_back({"--wav", *options.wav});
  if (result) uses.push_back({"--result", *result});
  return uses;
}

// Two uses of one file, other than of the null device, are refused.
std::optional<Refusal> SharedFile(const std::vector<Use>& uses) {
  // Kept in step with `uses`, one entry for each, so that one index serves both. An input that
  // cannot be identified gets an empty entry, which the comparison below passes over.
  std::vector<std::optional<FileIdentity>> identities;
  for (const Use& use : uses) {
    auto identity = IdentityOf(use.path);
    if (const auto* why = std::get_if<std::string>(&identity)) {
      // An input that is not there is the reader's to report.
      if (use.input) {
        identities.emplace_back();
        continue;
      }
      // A closed standard output is a write that fails; a path that cannot
      // be written to is bad input.
      if (use.path == "-")
        return Refusal{"cannot write " + use.what + ": " + *why, kExitWriteFailed};
      // A missing folder is told before the general reason, as strerror's words alone would not
      // say which part of the path is absent.
      if (const auto folder = MissingFolder(use.path)) {
        return Refusal{MissingFolderMessage(use.what, *folder), kExitUsage};
      }
      if (NamesClosedDescriptor(use.path)) {
        return Refusal{QuotingMessage("cannot write " + use.what + " ", use.path, ": " + *why),
                       kExitWriteFailed};
      }
      return Refusal{QuotingMessage("cannot write " + use.what + " ", use.path, ": " + *why),
                     kExitUsage};
    }
    identities.emplace_back(std::get<FileIdentity>(identity));
  }
  // Each pair is compared once: three uses give (0,1), (0,2) and (1,2). Identities are compared,
  // not spellings, so out.wav and ./out.wav clash even before either exists.
  for (std::size_t a = 0; a < uses.size(); ++a) {
    for (std::size_t b = a + 1; b < uses.size(); ++b) {
      if (!identities[a] || !identities[b] || *identities[a] != *identities[b]) continue;
      if (IsNullDevice(*identities[a])) continue;
      if (uses[a].input || uses[b].input) {
        const Use& in = uses[a].input ? uses[a] : uses[b];
        const Use& out = uses[a].input ? uses[b] : uses[a];
        return Refusal{
            QuotingMessage(out.what + " would overwrite the " + in.what + " file ", in.path),
            kExitUsage};
      }
      // One "-" is enough: the other may reach the same place by another path, as with --wav - and
      // --tones /dev/stdout.
      if (uses[a].path == "-" || uses[b].path == "-") {
        // What is there unasked for names the option that moves it.
        for (const auto& [unasked, asking] :
             {std::pair{&uses[a], &uses[b]}, {&uses[b], &uses[a]}}) {
          // Both orders are tried, as either of the two may be the one there unasked. When neither
          // has an option that moves it, the plain message below is given.
          if (unasked->moved_by.empty()) continue;
          return Refusal{asking->what + " - needs " + unasked->moved_by + ": " + unasked->what +
                             " goes to standard output",
                         kExitUsage};
        }
        return Refusal{uses[a].what + " and " + uses[b].what + " both go to standard output",
                       kExitUsage};
      }
      return Refusal{QuotingMessage(uses[a].what + " and " + uses[b].what + " name the same file ",
                                    uses[b].path),
                     kExitUsage};
    }
  }
  return std::nullopt;
}

// Looks at the host's written binary files and the WAV; the tone log and the record are not
// checked, so they may go to a terminal. It opens no output, and the first terminal found refuses
// the run.
std::optional<Refusal> BinaryToTerminal(const Options& options, const HostFiles& host) {
  std::vector<std::pair<std::string_view, std::string>> binary;
  for (const HostFile& file : host.files) {
    if (file.use == HostFile::Use::Written && file.bytes == HostFile::Bytes::Binary) {
      binary.emplace_back(file.what, file.path);
    }
  }
  if (options.wav) binary.emplace_back("--wav", *options.wav);
  for (const auto& [option, path] : binary) {
    if (!IsTerminal(path)) continue;
    return Refusal{QuotingMessage(std::string(option) + " ", path,
                                  " is a terminal: send it to a file or a pipe"),
                   kExitUsage};
  }
  return std::nullopt;
}

// Keeps the two causes apart in the exit code: a FIFO no one reads is a failed write, a folder
// given as the path is wrong usage.
Refusal RefusalOf(const OpenFailure& why) {
  return {why.message,
          why.cause == OpenFailure::Cause::CannotWrite ? kExitWriteFailed : kExitUsage};
}

}  // namespace

std::optional<std::string> ResultFile(const Options& options, UnaskedRecord unasked) {
  // In each of these cases `options.result` is already the answer: the path given, or empty when
  // there is none. A path given with --result is returned unchecked; RunOutputs::Open checks it
  // later.
  if (options.result || options.no_result || unasked == UnaskedRecord::None) return options.result;
  auto files = RecordFiles();
  if (const auto* none = std::get_if<NoRecordPlace>(&files)) {
    TellNoRecord(none->message);
    return std::nullopt;
  }
  // The first place that takes it; what was wrong with the first is said
  // only when none does.
  std::optional<std::string> first_failure;
  for (const std::string& file : std::get<std::vector<std::string>>(files)) {
    auto made = MakeRecordFolder(file);
    std::string failure;
    if (const auto* none = std::get_if<NoRecordPlace>(&made)) {
      failure = none->message;
    } else if (std::holds_alternative<ResultLog>(
                   ResultLog::Check(file, RecordAsked::StateFolder))) {
      // The log that Check gave is dropped and only the path returned. RunOutputs::Open checks it
      // again, after SharedFile has compared this path with the run's other files.
      return file;
    } else {
      failure = QuotingMessage("no record kept: cannot write ", file);
    }
    if (!first_failure) first_failure = std::move(failure);
  }
  // Reached only when no place took the record, so the first turn of the loop has set the failure.
  // This relies on the list holding at least one path.
  TellNoRecord(*first_failure);
  return std::nullopt;
}

bool IsTerminal(const std::string& path) {
  if (path == "-") return isatty(STDOUT_FILENO) == 1;
  struct stat st {};
  // The type is looked at before opening, so that a FIFO or a regular file is never opened just to
  // ask. A path that cannot be looked up counts as no terminal, and its error is left to the real
  // open.
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  // O_NOCTTY keeps the terminal from becoming the process's controlling one, and O_NONBLOCK keeps
  // the open from waiting on a line that is not ready.
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool terminal = isatty(fd) == 1;
  close(fd);
  return terminal;
}

// The checks across files come before the first OutputFile::Open, which may create a file. When a
// later step refuses, `outputs` is destroyed on return, and the files opened so far remove their
// temporaries and any log they created.
std::variant<RunOutputs, Refusal> RunOutputs::Open(const Options& options, const HostFiles& host,
                                                   RecordAudio played_on) {
  const std::optional<std::string> result = ResultFile(options, host.record);
  if (auto shared = SharedFile(UsesOf(options, host, result))) return *shared;
  if (auto binary = BinaryToTerminal(options, host)) return *binary;
  RunOutputs outputs;
  // Fills an optional because OutputFile has no public default constructor and no move assignment:
  // it can be moved into new storage but not assigned to. The result is empty when the open
  // succeeded.
  const auto open = [](std::string_view option, const std::string& path, Delivery delivery,
                       std::optional<OutputFile>& into) -> std::optional<Refusal> {
    auto opened = OutputFile::Open(option, path, delivery);
    if (auto* why = std::get_if<OpenFailure>(&opened)) return RefusalOf(*why);
    into.emplace(std::get<OutputFile>(std::move(opened)));
    return std::nullopt;
  };
  for (const HostFile& own : host.files) {
    // Files the host only reads took part in SharedFile; opening them is not done here.
    if (own.use != HostFile::Use::Written) continue;
    std::optional<OutputFile> file;
    if (auto refused = open(own.what, own.path, own.delivery, file)) return *refused;
    outputs.host_written_.push_back(std::move(*file));
  }
  if (options.wav) {
    // A run whose length is bounded before it starts has a plain WAV file,
    // which holds it or the run is refused; an unbounded one's turns RF64
    // past 4 GiB.
    if (host.longest && !WavHolds(*host.longest, options.wav_samples)) {
      return Refusal{QuotingMessage("cannot write --wav ", *options.wav,
                                    ": a WAV holds " + LongestWavText(options.wav_samples) +
                                        ", less than --max-ms"),
                     kExitWriteFailed};
    }
    std::optional<OutputFile> file;
    if (auto refused = open("--wav", *options.wav, Delivery::WhenFinished, file)) return *refused;
    outputs.wav_ = std::make_unique<WavSink>(std::move(*file), options.sound,
                                             host.longest ? WavLayout::Plain : WavLayout::Rf64Ready,
                                             options.wav_samples);
  }
  if (result) {
    auto checked = ResultLog::Check(
        *result, options.result ? RecordAsked::ByResult : RecordAsked::StateFolder);
    if (auto* why = std::get_if<OpenFailure>(&checked)) {
      // The state folder's file was not asked for: a run is not refused for it.
      if (options.result) return RefusalOf(*why);
      // `result_` stays empty, which makes AppendResult do nothing at the end of the run.
      TellNoRecord(QuotingMessage("no record kept: cannot write ", *result));
    } else {
      outputs.result_.emplace(std::get<ResultLog>(std::move(checked)));
      // Set only beside `result_`, as AppendResult reads both only when there is a log.
      outputs.sound_ = options.sound;
      outputs.source_ = SourceOf(options, host.host, played_on);
    }
  }
  // Opened last because AsItGoes opens the target itself and creates it when missing. No step
  // after this one refuses the run here.
  if (options.tones) {
    std::optional<OutputFile> file;
    if (auto refused = open("--tones", *options.tones, Delivery::AsItGoes, file)) return *refused;
    outputs.tones_ = std::make_unique<ToneLog>(std::move(*file));
  }
  return outputs;
}

std::optional<Refusal> RunOutputs::Begin() {
  // The WAV first: its header goes to a temporary file, or else to a device
  // or a pipe, which a refusal does not change as the log's header would.
  if (wav_ && !wav_->Begin()) return Refusal{wav_->File().Failure(), kExitWriteFailed};
  // Not reached when the WAV's header fails, so an existing log is not emptied for a run that is
  // refused.
  if (tones_ && !tones_->Begin()) return Refusal{tones_->File().Failure(), kExitWriteFailed};
  return std::nullopt;
}

// Call Begin first: the pointers are null after the move, and Begin would then skip both files
// without a word. The sinks finish in the order they were added, so any failure to begin must be
// found before this.
void RunOutputs::MoveSinksInto(SinkFanOut& sinks) {
  if (tones_) sinks.Add(std::move(tones_));
  if (wav_) sinks.Add(std::move(wav_));
}

std::vector<std::string> RunOutputs::Finish() {
  std::vector<std::string> failures;
  for (OutputFile& file : host_written_) {
    // One failure does not stop the loop, so the other files are still put in place. A second call
    // writes nothing more but gives the same failures again, since a finished file keeps its
    // error.
    if (!file.Finish()) failures.push_back(file.Failure());
  }
  return failures;
}

std::vector<std::string> RunOutputs::FinishAll(SinkFanOut& sinks, machine::Nanos end,
                                               RunRecord record) {
  // The sinks and the host's files come before the record because `output_lost` needs their
  // results. The record's own failure joins the list afterwards, and so is not counted in the line
  // it failed to write.
  std::vector<std::string> failures = sinks.Finish(end);
  for (std::string& failure : Finish()) failures.push_back(std::move(failure));
  record.output_lost = !failures.empty();
  if (auto failure = AppendResult(record)) failures.push_back(std::move(*failure));
  return failures;
}

void TellFailures(std::span<const std::string> failures) {
  for (const std::string& failure : failures) std::cerr << "tonalux: " << failure << "\n";
}

std::optional<std::string> RunOutputs::AppendResult(const RunRecord& record) const {
  // Empty here means no record is kept, which FinishAll does not count as a failure.
  if (!result_) return std::nullopt;
  return result_->Append(ResultLine(record, sound_, source_));
}

}  // namespace host

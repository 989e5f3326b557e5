// A run's surroundings in a process of its own: its files, its sound, the
// signals that end the process, and standard error for what it tells.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/host/audio/speaker_sink.h"
#include "platform/host/core/result_line.h"
#include "platform/host/core/run_sequence.h"
#include "platform/host/core/settings.h"
#include "platform/host/outputs/host_files.h"
#include "platform/host/outputs/outputs.h"

namespace host {

// The devices a run plays on, as the host's layer opens them (the sound card
// its options chose, placed by the run's clock); none for a run into its
// files alone (a virtual clock's run).
struct RunDevices {
  // Opened after the files, as the first of the speaker's sinks.
  std::function<std::variant<SinkFanOut, Refusal>()> open{};
  RecordAudio played_on = RecordAudio::None;  // what the record says the run played on
};

class NativeRun final : public RunSurroundings {
 public:
  NativeRun(const Options& options, HostFiles files, RunDevices devices = {});

  std::optional<Refusal> Open() override;
  std::optional<Refusal> Begin() override;
  // Once: a later call gives what the first found.
  std::vector<std::string> Finish(machine::Nanos end, RunRecord record) override;
  int AskedToEnd() const override;
  void EndBy(int signo) override;
  void Tell(const std::string& line) override;

  // Once open: the files, and the sinks the speaker's changes go to.
  RunOutputs& Outputs() { return *outputs_; }
  SinkFanOut& Sinks() { return *sinks_; }
  bool Finished() const { return failures_.has_value(); }
  // Once finished: what could not be written.
  const std::vector<std::string>& Failures() const { return *failures_; }

 private:
  const Options& options_;
  HostFiles files_;
  RunDevices devices_;
  std::optional<RunOutputs> outputs_;
  std::optional<SinkFanOut> sinks_;
  std::optional<std::vector<std::string>> failures_;
};

}  // namespace host

// A run's surroundings in a process of its own.
#include "platform/host/outputs/native_run.h"

#include <iostream>
#include <utility>

#include "platform/host/signals/ending_signals.h"

namespace host {

NativeRun::NativeRun(const Options& options, HostFiles files, RunDevices devices)
    : options_(options), files_(std::move(files)), devices_(std::move(devices)) {}

std::optional<Refusal> NativeRun::Open() {
  auto opened = RunOutputs::Open(options_, files_, devices_.played_on);
  if (const auto* refusal = std::get_if<Refusal>(&opened)) return *refusal;
  outputs_.emplace(std::get<RunOutputs>(std::move(opened)));
  if (!devices_.open) {
    sinks_.emplace();
    return std::nullopt;
  }
  auto chosen = devices_.open();
  if (const auto* refusal = std::get_if<Refusal>(&chosen)) return *refusal;
  sinks_.emplace(std::get<SinkFanOut>(std::move(chosen)));
  return std::nullopt;
}

std::optional<Refusal> NativeRun::Begin() {
  if (auto refusal = outputs_->Begin()) return refusal;
  outputs_->MoveSinksInto(*sinks_);
  return std::nullopt;
}

std::vector<std::string> NativeRun::Finish(machine::Nanos end, RunRecord record) {
  if (failures_) return *failures_;
  // The speaker a real-time run left sounding is silenced where it ended; a
  // file takes its samples at once, and no output is later than the speaker.
  if (devices_.open) sinks_->SilenceNow(end);
  failures_ = outputs_->FinishAll(*sinks_, end, std::move(record));
  return *failures_;
}

int NativeRun::AskedToEnd() const { return EndingSignals::Asked(); }

void NativeRun::EndBy(int signo) { EndingSignals::DieBy(signo); }

void NativeRun::Tell(const std::string& line) { std::cerr << "tonalux: " << line << "\n"; }

}  // namespace host

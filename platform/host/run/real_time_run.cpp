// The real-time run sequence.
#include "platform/host/run/real_time_run.h"

#include <sys/prctl.h>

#include <chrono>
#include <iostream>

#include "platform/host/core/exit_codes.h"
#include "platform/host/outputs/run_sinks.h"
#include "platform/host/signals/ending_signals.h"
#include "platform/host/signals/give_back.h"

namespace host {

namespace {

int Refused(const Refusal& refusal) {
  std::cerr << "tonalux: " << refusal.message << "\n";
  return refusal.exit_code;
}

// The host's frontend, ended by a signal that asks the run to end as soon as
// the core next looks at it: at every port access, poll and wait.
class AskedToEnd final : public RealTimeFrontend {
 public:
  explicit AskedToEnd(RealTimeFrontend& frontend) : frontend_(frontend) {}

  void Present(const Screen& screen) override { frontend_.Present(screen); }
  void Await(machine::Nanos deadline) override {
    Look();
    frontend_.Await(deadline);
    Look();
  }
  void Poll(RealTimeCore& core) override {
    Look();
    frontend_.Poll(core);
  }
  void BusCycle(RealTimeCore& core) override {
    Look();
    frontend_.BusCycle(core);
  }

 private:
  static void Look() {
    if (const int signo = EndingSignals::Asked()) throw EndedBySignal{signo};
  }

  RealTimeFrontend& frontend_;
};

}  // namespace

const std::vector<std::string>& RealTimeRun::FinishOutputs(machine::Nanos end, RunRecord record) {
  if (failures_) return *failures_;
  // The speaker the run left sounding is silenced where the run ended.
  sinks_.SilenceNow(end);
  failures_ = outputs_.FinishAll(sinks_, end, std::move(record));
  return *failures_;
}

int RealTimeRun::EndAtOnce(int host_exit_code) noexcept {
  int exit_code = host_exit_code;
  try {
    if (!failures_ && core_ != nullptr) {
      const machine::Nanos end = core_->Now();
      FinishOutputs(end, core_->Record(std::chrono::system_clock::now(), std::nullopt));
    } else if (settled_) {
      exit_code = *settled_;
    }
    if (failures_) {
      TellFailures(*failures_);
      if (!failures_->empty()) exit_code = kExitWriteFailed;
    }
  } catch (...) {
    exit_code = kExitInternalError;
  }
  // What was not finished leaves nothing behind.
  GiveBackAllFromSignal();
  return exit_code;
}

int RunRealTime(const Options& options, HostKind kind, RealTimeHost& host,
                const std::function<void()>& program) {
  // From here on a fault gives back whatever the run has changed, and a
  // signal that asks the run to end is noted for it.
  const EndingSignals signals;
  auto opened = RunOutputs::Open(options, kind);
  if (const auto* refusal = std::get_if<Refusal>(&opened)) return Refused(*refusal);
  RunOutputs& outputs = std::get<RunOutputs>(opened);
  RunClock clock;
  auto chosen = OpenSoundSinks(options, clock.Reader());
  if (const auto* refusal = std::get_if<Refusal>(&chosen)) return Refused(*refusal);
  SinkFanOut& sinks = std::get<SinkFanOut>(chosen);
  RealTimeRun run(outputs, sinks);
  if (const auto refusal = host.Open(run)) return Refused(*refusal);
  if (const auto refusal = outputs.Begin()) return Refused(*refusal);
  outputs.MoveSinksInto(sinks);
  // Waits end as close to their deadline as the kernel can manage.
  prctl(PR_SET_TIMERSLACK, 1UL);

  machine::BootConfig boot;
  RealTimeFrontend& frontend = host.Enter(clock, boot);
  AskedToEnd asked(frontend);
  RealTimeCore core(clock, asked, sinks);
  run.Started(core);
  machine::ProgramExit exit;
  std::optional<int> died_by;
  std::optional<int> host_ended;
  try {
    exit = machine::RunProgram(core, boot, program);
  } catch (const EndedBySignal& ended) {
    died_by = ended.signo;
  } catch (const EndedByHost& ended) {
    host_ended = ended.exit_code;
  }
  const machine::Nanos end = core.Now();
  const bool program_ended = !died_by && !host_ended;
  RunRecord record = core.Record(std::chrono::system_clock::now(),
                                 program_ended ? std::optional<int>(exit.code) : std::nullopt);
  host.Leave(end);
  const std::vector<std::string>& failures = run.FinishOutputs(end, std::move(record));
  run.Settled(program_ended ? exit.code : host_ended.value_or(kExitWindowClosed));
  if (program_ended) {
    try {
      host.Farewell(exit, frontend);
    } catch (const EndedBySignal& ended) {
      died_by = ended.signo;
    }
  }
  host.Close();
  TellFailures(failures);
  if (died_by) EndingSignals::DieBy(*died_by);
  if (program_ended) host.TellReport(exit);
  // A lost output outweighs how the run ended: what it was run for is missing.
  if (!failures.empty()) return kExitWriteFailed;
  if (host_ended) return *host_ended;
  return exit.code;
}

}  // namespace host

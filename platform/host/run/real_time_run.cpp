// The real-time run: the real-time core in the one run sequence.
#include "platform/host/run/real_time_run.h"

#include <sys/prctl.h>

#include <chrono>

#include "platform/host/core/exit_codes.h"
#include "platform/host/signals/ending_signals.h"
#include "platform/host/signals/give_back.h"
#include "platform/host/sound_card/run_sinks.h"

namespace host {

namespace {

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

// The real-time host's part of the sequence: the program on the core.
class OnTheRealClock final : public RunHost {
 public:
  OnTheRealClock(RealTimeHost& host, RealTimeRun& run, NativeRun& surroundings, RunClock& clock,
                 CheckUpMark* mark)
      : host_(host), run_(run), surroundings_(surroundings), clock_(clock), mark_(mark) {}

  std::optional<Refusal> Open() override {
    if (mark_ != nullptr) surroundings_.Outputs().MarkCheckUp(mark_->id);
    return host_.Open(run_);
  }

  RunEnd Run(const std::function<void()>& program) override {
    // Waits end as close to their deadline as the kernel can manage.
    prctl(PR_SET_TIMERSLACK, 1UL);
    machine::BootConfig boot;
    frontend_ = &host_.Enter(clock_, boot);
    asked_.emplace(*frontend_);
    // Kept past the run: a host that loses its display finishes by it.
    RealTimeCore& core = core_.emplace(clock_, *asked_, surroundings_.Sinks());
    run_.Started(core);
    RunEnd ended;
    try {
      ended.program = machine::RunProgram(core, boot, program);
    } catch (const EndedBySignal& by) {
      ended.signo = by.signo;
    } catch (const EndedByHost& by) {
      ended.host_exit = by.exit_code;
    }
    ended.end = core.Now();
    ended.record =
        core.Record(std::chrono::system_clock::now(),
                    ended.program ? std::optional<int>(ended.program->code) : std::nullopt);
    return ended;
  }

  void Leave(const RunEnd& ended) override {
    if (mark_ != nullptr) mark_->record = ended.record;
    host_.Leave(ended.end);
  }

  int Farewell(const RunEnd& ended) override {
    run_.Settled(ended.program ? ended.program->code : ended.host_exit.value_or(kExitWindowClosed));
    if (!ended.program || ended.signo != 0) return 0;
    try {
      host_.Farewell(*ended.program, *frontend_);
    } catch (const EndedBySignal& by) {
      return by.signo;
    }
    return 0;
  }

  void Close() override { host_.Close(); }

  void TellEnd(const RunEnd& ended) override {
    if (ended.program) host_.TellReport(*ended.program);
  }

 private:
  RealTimeHost& host_;
  RealTimeRun& run_;
  NativeRun& surroundings_;
  RunClock& clock_;
  CheckUpMark* mark_;
  RealTimeFrontend* frontend_ = nullptr;
  std::optional<AskedToEnd> asked_;
  std::optional<RealTimeCore> core_;
};

}  // namespace

int RealTimeRun::EndAtOnce(int host_exit_code) noexcept {
  int exit_code = host_exit_code;
  try {
    if (!surroundings_.Finished() && core_ != nullptr) {
      const machine::Nanos end = core_->Now();
      surroundings_.Finish(end, core_->Record(std::chrono::system_clock::now(), std::nullopt));
    } else if (settled_) {
      exit_code = *settled_;
    }
    if (surroundings_.Finished()) {
      for (const std::string& failure : surroundings_.Failures()) surroundings_.Tell(failure);
      if (!surroundings_.Failures().empty()) exit_code = kExitWriteFailed;
    }
  } catch (...) {
    exit_code = kExitInternalError;
  }
  // What was not finished leaves nothing behind.
  GiveBackAllFromSignal();
  return exit_code;
}

namespace {

// The surroundings of a check-up's run: a signal that ends the run lets the
// check-up keep its record before the process ends by it.
class CheckUpsRun final : public RunSurroundings {
 public:
  CheckUpsRun(NativeRun& run, CheckUpMark& mark) : run_(run), mark_(mark) {}
  std::optional<Refusal> Open() override { return run_.Open(); }
  std::optional<Refusal> Begin() override { return run_.Begin(); }
  std::vector<std::string> Finish(machine::Nanos end, RunRecord record) override {
    return run_.Finish(end, std::move(record));
  }
  int AskedToEnd() const override { return run_.AskedToEnd(); }
  void EndBy(int signo) override {
    if (mark_.before_ending) mark_.before_ending(signo);
    run_.EndBy(signo);
  }
  void Tell(const std::string& line) override { run_.Tell(line); }

 private:
  NativeRun& run_;
  CheckUpMark& mark_;
};

}  // namespace

int RunRealTime(const Options& options, HostFiles files, RealTimeHost& host,
                const std::function<void()>& program, CheckUpMark* mark) {
  // From here on a fault gives back whatever the run has changed, and a
  // signal that asks the run to end is noted for it.
  const EndingSignals signals;
  RunClock clock;
  RunDevices sound_card{
      [&options, &clock] { return OpenSoundSinks(options, clock.Reader()); },
      options.audio == AudioOutput::Sdl ? RecordAudio::SoundCard : RecordAudio::None};
  if (mark != nullptr && mark->card) {
    sound_card.played_on = RecordAudio::SoundCard;
    sound_card.open = [mark, &clock]() -> std::variant<SinkFanOut, Refusal> {
      SinkFanOut sinks;
      sinks.Add(mark->card(clock.Reader()));
      return sinks;
    };
  }
  NativeRun surroundings(options, std::move(files), std::move(sound_card));
  RealTimeRun run(surroundings);
  OnTheRealClock on_the_clock(host, run, surroundings, clock, mark);
  if (mark == nullptr) return RunSequence(surroundings, on_the_clock, program);
  CheckUpsRun marked(surroundings, *mark);
  return RunSequence(marked, on_the_clock, program);
}

}  // namespace host

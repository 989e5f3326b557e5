// A run on the real clock, for every real-time host, through the one run
// sequence: the program run on the real-time core, in a process's own
// surroundings. A host gives only its frontend and what it does around the
// program.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/host/core/run_record.h"
#include "platform/host/core/settings.h"
#include "platform/host/outputs/host_files.h"
#include "platform/host/outputs/native_run.h"
#include "platform/host/real_time/real_time_core.h"
#include "platform/machine/machine.h"

namespace host {

class RealTimeRun;

class RealTimeHost {
 public:
  virtual ~RealTimeHost() = default;
  // Once the outputs and the sound are open, before any is begun: what the
  // host shows the run on (a window). A refusal ends the run there.
  virtual std::optional<Refusal> Open(RealTimeRun& /*run*/) { return std::nullopt; }
  // Takes what the host shows the run on (the terminal's modes and screen)
  // and makes its frontend on the run's clock; `boot` is the PC's start.
  virtual RealTimeFrontend& Enter(const RunClock& clock, machine::BootConfig& boot) = 0;
  // The run has ended at `end` on its clock: the host keeps what it needs of
  // the PC and gives back what Enter took, before the outputs are finished.
  virtual void Leave(machine::Nanos /*end*/) {}
  // The outputs are finished: what the host shows of a program that ended
  // the run (its farewell), and then the host is closed. A frontend's
  // EndedBySignal may end this too.
  virtual void Farewell(const machine::ProgramExit& /*exit*/, RealTimeFrontend& /*frontend*/) {}
  // The host is closed, however the run ended, before the failures are told.
  virtual void Close() {}
  // After the failures are told, when the program ended the run and no
  // signal asked it to: for a host that tells the program's report there.
  virtual void TellReport(const machine::ProgramExit& /*exit*/) {}
};

class RealTimeRun {
 public:
  explicit RealTimeRun(NativeRun& surroundings) : surroundings_(surroundings) {}

  // For a host that loses what it shows the run on within a call it cannot
  // leave (a lost display): finishes the outputs at once, if not yet, says
  // what failed, and gives the exit code to end the process with.
  int EndAtOnce(int host_exit_code) noexcept;

  // From the sequence.
  void Started(RealTimeCore& core) { core_ = &core; }
  // The exit code of a run whose outputs are finished, failures aside.
  void Settled(int exit_code) { settled_ = exit_code; }

 private:
  NativeRun& surroundings_;
  RealTimeCore* core_ = nullptr;
  std::optional<int> settled_;
};

// A run that is part of a check-up: its record names the check-up and is
// kept here, and a signal that ends the run lets the check-up keep its own
// record first.
struct CheckUpMark {
  std::string id;
  std::function<void(int signo)> before_ending;
  std::optional<RunRecord> record{};
  // The speaker on the sound card the check-up keeps open, its events timed
  // on the run's clock; none: the run opens its own card.
  std::function<std::unique_ptr<SpeakerSink>(HostClock run_clock)> card{};
};

// Runs the program on the host, which owns `files`, with the sound card its
// options chose; the exit code the process ends with, unless a signal ended it.
// A check-up's run passes its mark.
int RunRealTime(const Options& options, HostFiles files, RealTimeHost& host,
                const std::function<void()>& program, CheckUpMark* mark = nullptr);

}  // namespace host

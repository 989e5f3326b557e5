// The check-up against a simulated listener, on the virtual clock.
#include "platform/host/headless/headless_check_up.h"

#include <chrono>
#include <iostream>

#include "platform/host/core/check_up_session.h"
#include "platform/host/core/exit_codes.h"
#include "platform/host/headless/headless_command.h"
#include "platform/host/outputs/check_up_log.h"
#include "platform/host/signals/ending_signals.h"

namespace host {

namespace {

// Runs a check-up with a simulated listener in a person's place. RunCheckUp drives the session
// through a Simulated host, which works out each answer from the listener's hearing limits, wiring
// and reaction time. A sweep starts a whole headless run of the program, with the listener's keys
// fed in through a callback; the other steps are answered by calculation alone. Runs leave their
// count and exit code in the shared HeadlessCheckUp. The log is opened before the first step and
// the finished record is appended after the last.
constexpr machine::PcKey kOneKey{'1', 0x02};
constexpr machine::PcKey kSpaceKey{' ', 0x39};
// When the menu is up after the program's opening.
constexpr Nanos kMenuAt = 2000 * kNanosPerMs;
// After the stopping key: the verdict has been read, the closing wait ended.
constexpr Nanos kFarewellAfter = 5000 * kNanosPerMs;

Nanos NanosOf(std::chrono::milliseconds ms) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(ms).count();
}

// Holds references to the options, listener, program and result, so all four must outlive it. A
// nullopt answer from a step means the listener left at its start or, in Run, also that an earlier
// run failed.
class Simulated final : public CheckUpHost {
 public:
  Simulated(const Options& options, const SimulatedListener& listener,
            const std::function<void()>& program, HeadlessCheckUp& result)
      : options_(options),
        listener_(listener),
        program_(program),
        result_(result),
        guesses_(listener.seed) {}

  void Say(const std::string& lines) override { result_.said += lines; }

  std::optional<ChannelAnswer> AskChannel(Ear played) override {
    if (Leaves(1)) return std::nullopt;
    // The test tone is 1000 Hz, so an ear with a limit of 800 Hz counts as hearing nothing here.
    const bool left = Hears(played, Ear::Left, kCheckHz);
    const bool right = Hears(played, Ear::Right, kCheckHz);
    if (left && right) return ChannelAnswer::Both;
    if (left) return ChannelAnswer::Left;
    if (right) return ChannelAnswer::Right;
    return ChannelAnswer::Nothing;
  }

  std::optional<int> AskQuietest(const std::vector<PlannedTone>& tones) override {
    if (Leaves(2)) return std::nullopt;
    int quietest = 1;
    for (int place = 1; place <= int(tones.size()); ++place) {
      const PlannedTone& tone = tones[std::size_t(place - 1)];
      // Over loudspeakers the inverted tone seems quietest, otherwise the one with reduced gain.
      // Places count from 1; the last match wins, and 1 is the answer if none matches.
      if (listener_.loudspeakers ? tone.right_inverted : tone.gain < 1) quietest = place;
    }
    return quietest;
  }

  std::optional<Keyed> TimeReaction(milliseconds length) override {
    if (Leaves(3)) return std::nullopt;
    return Keyed{length + listener_.reaction};
  }

  std::optional<RunRecord> Run(Ear ear) override {
    // Once a run has failed, no further sweep starts, so its exit code is not replaced by a later
    // run's.
    if (Leaves(4) || result_.exit_code != 0) return std::nullopt;
    Options options = options_;
    options.sound.ear = ear;
    HeadlessConfig config;
    config.keys = {{kMenuAt, kOneKey}};
    const std::optional<double> limit = LimitOf(ear);
    bool keyed = false;
    // The callback refers to keyed and limit in this frame; that holds because the run finishes
    // before Run returns.
    config.listener = [&](const machine::SpeakerEvent& event) {
      std::vector<ScriptedKey> keys;
      // Sounds before the menu get no answer, and keyed limits the listener to one reply in each
      // run.
      if (keyed || event.at < kMenuAt) return keys;
      // The first tone above the limit, or silence, is the tone gone.
      if (event.divisor == 0 || !limit || event.Hz() > *limit) {
        keyed = true;
        // With a 300 ms reaction, a tone lost at 10,000 ms brings the stopping key at 10,300 ms
        // and the farewell key at 15,300 ms.
        const Nanos at = event.at + NanosOf(listener_.reaction);
        keys = {{at, kSpaceKey}, {at + kFarewellAfter, kSpaceKey}};
      }
      return keys;
    };
    CheckUpRun run = RunHeadlessForCheckUp(options, std::move(config), id_, program_);
    ++result_.runs;
    source_ = run.source;
    // A run ended by Break does not count as a failure.
    if (run.exit_code != 0 && run.exit_code != kExitBreak) result_.exit_code = run.exit_code;
    return run.record;
  }

  // The count covers the runs of both ears together.
  bool RunAgain() override { return result_.runs < kMostRuns; }

  std::optional<std::vector<milliseconds>> PlayProbes(Ear ear, const CatchPlan& plan) override {
    if (Leaves(5)) return std::nullopt;
    std::vector<milliseconds> keys;
    const std::optional<double> limit = LimitOf(ear);
    for (const CatchProbe& probe : plan.probes) {
      // Only a silent probe draws from the random sequence. With a 15,000 Hz limit, a 12,000 Hz
      // probe starting at 4000 ms gives a key at 4300 ms, and a 16,000 Hz probe gives none.
      const bool heard = probe.hz ? limit && *probe.hz <= *limit : Guesses();
      if (heard) keys.push_back(probe.start + listener_.reaction);
    }
    return keys;
  }

  int TopHz() const override { return listener_.top_hz; }

  void Name(std::string id) { id_ = std::move(id); }
  const RecordSource& Source() const { return source_; }

 private:
  static constexpr double kCheckHz = 1000;
  // A listener who never stops a rising sweep is offered it again this often.
  static constexpr int kMostRuns = 20;

  // An empty leaves_at_step equals no number, so that listener stays to the end.
  bool Leaves(int step) const { return listener_.leaves_at_step == step; }

  std::optional<double> EarLimit(Ear ear) const {
    return ear == Ear::Left ? listener_.left_limit_hz : listener_.right_limit_hz;
  }

  // Whether a tone on the channel reaches the ear, and the ear hears it.
  bool Hears(Ear channel, Ear ear, double hz) const {
    // Both channels together, or mono wiring, reach either ear; otherwise the wiring decides.
    bool reaches = channel == Ear::Both || listener_.wiring == Wiring::Mono;
    if (listener_.wiring == Wiring::Straight) reaches = reaches || channel == ear;
    if (listener_.wiring == Wiring::Swapped) reaches = reaches || (channel != ear);
    const auto limit = EarLimit(ear);
    return reaches && limit && hz <= *limit;
  }

  // The highest tone the channel brings to an ear that hears.
  std::optional<double> LimitOf(Ear channel) const {
    std::optional<double> limit;
    for (const Ear ear : {Ear::Left, Ear::Right}) {
      const auto own = EarLimit(ear);
      // Asking at 0 Hz leaves only the wiring to decide. With limits of 12,000 left and 15,000
      // right, swapped wiring gives the left channel 15,000.
      if (own && Hears(channel, ear, 0) && (!limit || *own > *limit)) limit = own;
    }
    return limit;
  }

  bool Guesses() {
    constexpr std::uint64_t kSteps = 1'000'000;
    // At a rate of 0.25, a draw under 250,000 counts as a key.
    return double(guesses_.Below(kSteps)) < listener_.false_alarm_rate * kSteps;
  }

  const Options& options_;
  const SimulatedListener& listener_;
  const std::function<void()>& program_;
  HeadlessCheckUp& result_;
  CheckUpRandom guesses_;
  std::string id_;
  RecordSource source_{HostKind::Headless};
};

}  // namespace

HeadlessCheckUp RunHeadlessCheckUp(const Options& options, const SimulatedListener& listener,
                                   std::uint64_t seed, const std::function<void()>& program) {
  // The runs of a check-up install no signal handling of their own, so this object must span them
  // all.
  const EndingSignals signals;
  HeadlessCheckUp result;
  auto opened = CheckUpLog::Open(options, HostFiles{HostKind::Headless, {}, UnaskedRecord::None});
  if (const auto* refusal = std::get_if<Refusal>(&opened)) {
    std::cerr << "tonalux: " << refusal->message << "\n";
    result.exit_code = refusal->exit_code;
    return result;
  }
  CheckUpLog& log = std::get<CheckUpLog>(opened);
  Simulated host(options, listener, program, result);
  // The name must be set before the session starts, because Run passes it to each run to mark its
  // record.
  host.Name(CheckUpId(seed));
  RunCheckUp(host, seed, result.record);
  result.record.ended = std::chrono::system_clock::now();
  RecordSource source = host.Source();
  // The source comes from the last run and carries that run's check-up mark, which is cleared for
  // the check-up's own line. The setup name is taken from the options, so it is there even if no
  // run took place.
  source.check_up.reset();
  source.setup_name = options.setup_name;
  if (const auto failure = log.Append(result.record, source)) {
    std::cerr << "tonalux: " << *failure << "\n";
    // A failed write replaces an exit code left by a run.
    result.exit_code = kExitWriteFailed;
  }
  return result;
}

}  // namespace host

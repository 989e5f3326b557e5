// The headless host's clock, keyboard script and snapshots.
#include "platform/host/headless/headless_host.h"

#include <algorithm>

namespace host {

namespace {

// Runs the program on a clock that moves only when the program reads a port, waits or waits for a
// key. Those calls meet in Advance, which delivers the keys and takes the snapshots that fall due
// on the way. To end a run early the host throws Stopped through the program to RunHeadless, and
// what was already put in the shared result is kept.
struct Stopped {
  HostStop why;
};

class HeadlessHost final : public machine::Host {
 public:
  HeadlessHost(const HeadlessConfig& config, HeadlessResult& result)
      : config_(config), result_(result), keys_(config.keys), snapshot_times_(config.snapshots) {
    std::sort(snapshot_times_.begin(), snapshot_times_.end());
  }

  Nanos Now() override { return now_; }
  Nanos BusCycle() override {
    // Reading a port costs time, so a program that polls in a loop still reaches its next key or
    // the time limit.
    Advance(now_ + config_.port_read_cost);
    return now_;
  }
  void Wait(Nanos duration) override {
    watch_.LookAtPc(now_);
    Advance(now_ + duration);
  }
  void WaitForKey() override {
    // The screen is looked at before the stop below can be thrown, so a result on it is noted even
    // when the keys have run out.
    watch_.LookAtPc(now_);
    if (next_key_ >= keys_.size()) throw Stopped{HostStop::OutOfKeys};
    Advance(std::max(now_, keys_[next_key_].at));
  }
  void SpeakerChanged(const machine::SpeakerEvent& event) override {
    result_.tones.push_back(event);
    if (config_.on_speaker) config_.on_speaker(event);
    if (config_.listener) {
      for (const ScriptedKey& key : config_.listener(event)) {
        // The search starts at the first undelivered key, and a key with an equal time goes after
        // those already there.
        const auto later =
            std::upper_bound(keys_.begin() + std::ptrdiff_t(next_key_), keys_.end(), key.at,
                             [](Nanos at, const ScriptedKey& other) { return at < other.at; });
        keys_.insert(later, key);
      }
    }
  }

  const std::optional<ShownResult>& Shown() const { return watch_.Shown(); }

  // Snapshots asked for after the run ended show the screen it ended with.
  void TakeLateSnapshots() {
    for (; next_snapshot_ < snapshot_times_.size(); ++next_snapshot_) {
      result_.snapshots.push_back(CaptureScreen(snapshot_times_[next_snapshot_]));
    }
  }

 private:
  void Advance(Nanos to) {
    if (config_.asked_to_end != nullptr && config_.asked_to_end()) throw Stopped{HostStop::Asked};
    const bool past_limit = to > config_.time_limit;
    if (past_limit) to = config_.time_limit;
    for (;;) {
      // With no key left, to + 1 lies past the target and ends the loop.
      const Nanos key_at = next_key_ < keys_.size() ? keys_[next_key_].at : to + 1;
      const Nanos snap_at =
          next_snapshot_ < snapshot_times_.size() ? snapshot_times_[next_snapshot_] : to + 1;
      const Nanos next = std::min(key_at, snap_at);
      if (next > to) break;
      now_ = std::max(now_, next);
      // On a tie the key goes first, so the snapshot is taken after its delivery.
      if (key_at <= snap_at) {
        // A copy: a listener's key may grow the list while this one is delivered.
        const ScriptedKey key = keys_[next_key_++];
        Deliver(key);
      } else {
        result_.snapshots.push_back(CaptureScreen(snapshot_times_[next_snapshot_++]));
      }
    }
    now_ = std::max(now_, to);
    // With a limit of 5000 ms, a wait from 4900 to 5200 still handles what is due up to 5000, then
    // stops there. A wait ending exactly at 5000 does not stop the run.
    if (past_limit) throw Stopped{HostStop::TimeLimit};
  }

  void Deliver(const ScriptedKey& key) {
    result_.key_times.push_back(now_);
    if (key.is_break) {
      machine::Pc().keyboard.Break();
    } else {
      machine::Pc().keyboard.Type(key.key);
    }
  }

  const HeadlessConfig& config_;
  HeadlessResult& result_;
  std::vector<ScriptedKey> keys_;  // the script's, and the listener's in among them
  std::vector<Nanos> snapshot_times_;
  std::size_t next_key_ = 0;
  std::size_t next_snapshot_ = 0;
  Nanos now_ = 0;
  ResultWatch watch_;
};

}  // namespace

HeadlessResult RunHeadless(const HeadlessConfig& config, const std::function<void()>& program) {
  HeadlessResult result;
  HeadlessHost host(config, result);
  try {
    const machine::ProgramExit exit = machine::RunProgram(host, config.boot, program);
    result.exit_code = exit.code;
    result.report = exit.report;
  } catch (const Stopped& stopped) {
    // Exit code and report stay empty after a stop.
    result.stop = stopped.why;
  }
  result.end = host.Now();
  result.shown = host.Shown();
  result.final_screen = CaptureScreen(result.end);
  host.TakeLateSnapshots();
  return result;
}

}  // namespace host

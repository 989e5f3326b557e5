// The page as the check-up's host: tones placed on the sound's clock, each
// start and stop handed to the worklet together, keys timed on that clock.
#include "platform/host/web/page_check_up.h"

#include <emscripten/emscripten.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "platform/host/core/check_up_session.h"
#include "platform/host/core/sound_check_plan.h"
#include "platform/host/web/check_up_panel.h"
#include "platform/host/web/page_bridge.h"
#include "platform/host/web/worklet_sink.h"
#include "platform/machine/machine.h"

namespace host::page {

namespace {

using std::chrono::milliseconds;

constexpr double kNoLimit = std::numeric_limits<double>::infinity();
// A step's first tone is placed this far ahead, after its prompt is read.
constexpr double kLeadS = 0.5;
// Before step 3's tone, time to take the finger to Space.
constexpr double kReadyS = 1.0;
// A probe is handed over this long before it is due: the worklet has it in
// time, and Esc stops the probes after it.
constexpr double kProbeAheadS = 0.2;

// The check-up under way, for a page left part way through it (closed or
// reloaded): what was done is kept then, once, as Esc keeps it.
struct UnderWay {
  CheckUpRecord& record;
  const CheckUpKeeper& keep;
  bool kept = false;
};
UnderWay* g_under_way = nullptr;

void KeepOnce(UnderWay& under_way) {
  if (under_way.kept) return;
  under_way.kept = true;
  under_way.record.ended = std::chrono::system_clock::now();
  under_way.keep(under_way.record);
}

double Seconds(milliseconds ms) { return std::chrono::duration<double>(ms).count(); }

std::uint32_t DivisorOf(double hz) { return std::uint32_t(std::lround(machine::kTimerHz / hz)); }

class OnThePage final : public CheckUpHost {
 public:
  OnThePage(const AudioSettings& settings, int rate, const CheckUpRunner& run)
      : settings_(settings), rate_(rate), run_(run) {}

  void Name(std::string id) { id_ = std::move(id); }

  void Say(const std::string& lines) override { SayInCheckUp(lines); }

  std::optional<ChannelAnswer> AskChannel(Ear played) override {
    if (!begun_) {
      if (!GoOn("Space begins the check-up, Esc leaves it.")) return std::nullopt;
      begun_ = true;
      Sines();
    }
    ++channel_trial_;
    AskInCheckUp(Asked::Channel, "Tone " + std::to_string(channel_trial_) + " of " +
                                     std::to_string(3 * kChannelTrialsEach) +
                                     ": heard in L (left), R (right), B (both) or N (nothing)?");
    const double on_s = AudioNow() + kLeadS;
    Tone(on_s, on_s + Seconds(kCheckToneLength), kCheckDivisor, ToneVoice{played});
    const auto key = Answer("lrbn", kNoLimit);
    if (!key || key->key == kLeaves) return std::nullopt;
    switch (key->key) {
      case 'l': return ChannelAnswer::Left;
      case 'r': return ChannelAnswer::Right;
      case 'b': return ChannelAnswer::Both;
      default: return ChannelAnswer::Nothing;
    }
  }

  std::optional<int> AskQuietest(const std::vector<PlannedTone>& tones) override {
    ++quietest_trial_;
    const std::string trial = "Trial " + std::to_string(quietest_trial_) + " of " +
                              std::to_string(kAntiphaseTrials) + ": ";
    AskInCheckUp(Asked::Listen, trial + "listen to the three tones.");
    const double first_s = AudioNow() + kLeadS;
    double end_s = first_s;
    for (const PlannedTone& tone : tones) {
      const double on_s = first_s + Seconds(tone.start);
      end_s = on_s + Seconds(tone.length);
      Tone(on_s, end_s, DivisorOf(tone.hz), ToneVoice{Ear::Both, tone.gain, tone.right_inverted});
    }
    // Heard out before it is answered; Esc leaves meanwhile.
    if (const auto key = Answer("", end_s + Latency())) return std::nullopt;
    AskInCheckUp(Asked::Quietest, trial + "which was the quietest: 1, 2 or 3?");
    const auto key = Answer("123", kNoLimit);
    if (!key || key->key == kLeaves) return std::nullopt;
    return key->key - '0';
  }

  std::optional<Keyed> TimeReaction(milliseconds length) override {
    ++reaction_trial_;
    AskInCheckUp(Asked::Stopped, "Tone " + std::to_string(reaction_trial_) + " of " +
                                     std::to_string(kReactionTrials) +
                                     ": press Space the moment it stops.");
    const double on_s = AudioNow() + kReadyS;
    const double off_s = on_s + Seconds(length);
    Tone(on_s, off_s, kCheckDivisor, ToneVoice{Ear::Both});
    // The first Space once the tone is heard; none two seconds after its stop.
    const double heard_s = on_s + Latency();
    for (;;) {
      const auto key = Answer(" ", off_s + Latency() + Seconds(kLongestReaction));
      if (!key) return Keyed{};
      if (key->key == kLeaves) return std::nullopt;
      if (key->at_s >= heard_s) return Keyed{MillisecondsOf(key->at_s - heard_s)};
    }
  }

  std::optional<RunRecord> Run(Ear ear) override {
    ++runs_;
    if (!GoOn("Run " + std::to_string(runs_) + ", " + std::string(EarName(ear)) +
              ": Space starts it, Esc leaves the check-up.")) {
      return std::nullopt;
    }
    AskInCheckUp(Asked::Nothing, "");
    std::optional<RunRecord> record = run_(ear, id_);
    // The panel speaks for what comes next, not the line's offer of a run.
    ShowLine("", LineKind::Note);
    AskInCheckUp(Asked::Listen, "");
    return record;
  }

  bool RunAgain() override { return GoOn("Space runs it again, Esc leaves the check-up."); }

  std::optional<std::vector<milliseconds>> PlayProbes(Ear ear, const CatchPlan& plan) override {
    if (!GoOn("Space starts the tones, Esc leaves the check-up.")) return std::nullopt;
    // The run's own tone and level, to the ear.
    SetSound(settings_);
    AskInCheckUp(Asked::Heard, "Press Space whenever you hear a tone.");
    const double first_s = AudioNow() + kLeadS;
    const double end_s =
        first_s + (plan.probes.empty() ? 0 : Seconds(plan.probes.back().stop + kProbeKeyAfter));
    std::vector<milliseconds> keys;
    std::size_t next = 0;
    for (;;) {
      // Each probe handed over shortly before it is due.
      while (next < plan.probes.size() &&
             AudioNow() >= first_s + Seconds(plan.probes[next].start) - kProbeAheadS) {
        const CatchProbe& probe = plan.probes[next++];
        if (probe.hz) {
          Tone(first_s + Seconds(probe.start), first_s + Seconds(probe.stop), DivisorOf(*probe.hz),
               ToneVoice{ear});
        }
      }
      const double until_s = next < plan.probes.size()
                                 ? first_s + Seconds(plan.probes[next].start) - kProbeAheadS
                                 : end_s + Latency();
      const auto key = Answer(" ", until_s);
      if (key && key->key == kLeaves) {
        Sines();
        return std::nullopt;
      }
      if (key) {
        const milliseconds at = MillisecondsOf(key->at_s - Latency() - first_s);
        keys.push_back(at);
        const auto probe = ProbeAt(plan.probes, at);
        if (probe && plan.probes[*probe].kind == ProbeKind::Silent) {
          Say("There was no tone then.\n");
        }
      } else if (next == plan.probes.size() && AudioNow() >= end_s + Latency()) {
        break;
      }
    }
    Sines();
    return keys;
  }

  int TopHz() const override { return rate_ / 2; }

  // Whether the person left it with Esc.
  bool Left() const { return left_; }

  // True when the person went on, false when they left.
  bool GoOn(const std::string& prompt) {
    AskInCheckUp(Asked::GoOn, prompt);
    const auto key = Answer(" ", kNoLimit);
    return key && key->key != kLeaves;
  }

 private:
  static milliseconds MillisecondsOf(double s) { return milliseconds(std::lround(s * 1e3)); }

  static std::string_view EarName(Ear ear) {
    return ear == Ear::Left ? "left ear" : ear == Ear::Right ? "right ear" : "both ears";
  }

  // What the context adds from the worklet to the output.
  static double Latency() { return ContextLatencyS(); }

  // The panel's next answer among `keys`, Esc noted.
  std::optional<CheckUpKey> Answer(std::string_view keys, double until_s) {
    auto key = AwaitCheckUpKey(keys, until_s);
    if (key && key->key == kLeaves) left_ = true;
    return key;
  }

  // Steps 1 to 3 play sines whatever the run's tone: a square's harmonics
  // do not cancel in a room.
  void Sines() {
    AudioSettings sines = settings_;
    sines.shape = ToneShape::Sine;
    SetSound(sines);
  }

  // A tone's start and stop, handed over together: no lateness of the
  // page's thread lengthens it.
  void Tone(double on_s, double off_s, std::uint32_t divisor, const ToneVoice& voice) const {
    PostTone(std::round(on_s * rate_), divisor, voice);
    PostTone(std::round(off_s * rate_), 0);
  }

  AudioSettings settings_;
  int rate_;
  const CheckUpRunner& run_;
  std::string id_;
  bool begun_ = false;
  int channel_trial_ = 0;
  int quietest_trial_ = 0;
  int reaction_trial_ = 0;
  int runs_ = 0;
  bool left_ = false;
};

}  // namespace

CheckUpRecord RunPageCheckUp(const AudioSettings& settings, int rate, std::uint64_t seed,
                             const CheckUpRunner& run, const CheckUpKeeper& keep) {
  ShowCheckUp(true);
  OnThePage host(settings, rate, run);
  host.Name(CheckUpId(seed));
  CheckUpRecord record;
  UnderWay under_way{record, keep};
  g_under_way = &under_way;
  RunCheckUp(host, seed, record);
  g_under_way = nullptr;
  KeepOnce(under_way);
  // Its result, or what stopped it, stays in sight until it is read.
  if (!host.Left()) host.GoOn("Space closes the check-up; its record is kept in Your results.");
  ShowCheckUp(false);
  return record;
}

}  // namespace host::page

// The page is being left (page.js's pagehide): the check-up under way, if
// any, is kept as it stands, since nothing after this runs.
extern "C" EMSCRIPTEN_KEEPALIVE void tonalux_page_leaving() {
  if (host::page::g_under_way != nullptr) host::page::KeepOnce(*host::page::g_under_way);
}

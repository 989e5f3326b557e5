// The check-up on a real-time host.
#include "platform/host/run/real_time_check_up.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <random>
#include <utility>

#include "platform/host/core/check_up_session.h"
#include "platform/host/core/exit_codes.h"
#include "platform/host/core/messages.h"
#include "platform/host/core/sound_check_plan.h"
#include "platform/host/outputs/check_up_log.h"
#include "platform/host/sound_card/run_sinks.h"
#include "platform/host/sound_card/sdl_speaker.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;
using machine::Nanos;

// The first tone of a step starts this long after it is asked for.
constexpr std::chrono::milliseconds kToneLead{50};
// Before a reaction trial's tone: time to get ready after its line.
constexpr std::chrono::milliseconds kReactionLead{1000};
// How long the card may take to come to its own pace before the first tone.
constexpr std::chrono::seconds kPacePatience{10};

Nanos NanosOf(std::chrono::nanoseconds duration) { return duration.count(); }

std::uint32_t DivisorOf(double hz) { return std::uint32_t(std::lround(machine::kTimerHz / hz)); }

class SoundCard final : public CheckUpCard {
 public:
  Clock::time_point Now() const override { return Clock::now(); }
  std::chrono::nanoseconds IdleUntil(Clock::time_point until) override {
    return std::max(std::chrono::nanoseconds::zero(), until - Clock::now());
  }
  std::optional<std::string> Open(const AudioSettings& settings, HostClock clock,
                                  std::chrono::milliseconds buffer) override {
    speaker_.reset();
    auto opened = SdlSpeaker::Open(settings, std::move(clock), SdlSpeaker::Start::Playing, buffer);
    if (const auto* why = std::get_if<std::string>(&opened)) return *why;
    speaker_ = std::move(std::get<std::unique_ptr<SdlSpeaker>>(opened));
    return std::nullopt;
  }
  bool AtItsPace() const override { return speaker_ && speaker_->AtItsPace(); }
  void Finish(Nanos end) override {
    if (speaker_) speaker_->Finish(end);
    speaker_.reset();
  }
  void Play(const machine::SpeakerEvent& event, const ToneVoice& voice) override {
    if (speaker_) speaker_->Play(event, voice);
  }
  void Play(const machine::SpeakerEvent& event) override {
    if (speaker_) speaker_->Play(event);
  }
  int Rate() const override { return speaker_ ? speaker_->Rate() : 0; }
  std::chrono::nanoseconds Latency() const override {
    if (!speaker_) return {};
    const auto ms = speaker_->MeasuredLatencyMs().value_or(speaker_->ConfiguredLatencyMs());
    return std::chrono::nanoseconds(std::llround(ms * 1e6));
  }
  std::optional<std::chrono::nanoseconds> MeasuredLatency() const override {
    return speaker_ ? speaker_->Latency() : std::nullopt;
  }
  std::uint64_t Dropouts() const override { return speaker_ ? speaker_->Dropouts() : 0; }
  std::vector<Nanos> DropoutTimes() const override {
    return speaker_ ? speaker_->DropoutTimes() : std::vector<Nanos>{};
  }
  std::uint64_t MergedEvents() const override { return speaker_ ? speaker_->MergedEvents() : 0; }
  OutputSetup Setup() const override { return speaker_ ? speaker_->Setup() : OutputSetup{}; }

 private:
  std::unique_ptr<SdlSpeaker> speaker_;
};

// A run's speaker on the check-up's open card: the run's times moved onto
// the card's clock as the run's clock stands now (held or not), and what the
// card counts taken from the run's start, so that the run's record holds
// figures of its own.
class RunOnTheCard final : public SpeakerSink {
 public:
  RunOnTheCard(CheckUpCard& card, HostClock card_clock, HostClock run_clock, Ear ear)
      : card_(card),
        card_clock_(std::move(card_clock)),
        run_clock_(std::move(run_clock)),
        voice_{ear},
        dropouts_before_(card.Dropouts()),
        gaps_before_(card.DropoutTimes().size()),
        merged_before_(card.MergedEvents()) {}

  void Play(const machine::SpeakerEvent& event) override {
    card_.Play({event.at + Offset(), event.divisor}, voice_);
  }
  // The card is the check-up's: silenced where the run ended, left open.
  std::optional<std::string> Finish(Nanos end) override {
    card_.Play({end + Offset(), 0}, voice_);
    return std::nullopt;
  }
  int Rate() const override { return card_.Rate(); }
  std::optional<std::chrono::nanoseconds> Latency() const override {
    return card_.MeasuredLatency();
  }
  std::uint64_t MergedEvents() const override { return card_.MergedEvents() - merged_before_; }
  std::uint64_t Dropouts() const override { return card_.Dropouts() - dropouts_before_; }
  std::vector<Nanos> DropoutTimes() const override {
    std::vector<Nanos> times = card_.DropoutTimes();
    times.erase(times.begin(),
                times.begin() + std::ptrdiff_t(std::min(gaps_before_, times.size())));
    const Nanos offset = Offset();
    for (Nanos& at : times) at -= offset;
    return times;
  }
  OutputSetup Setup() const override { return card_.Setup(); }

 private:
  Nanos Offset() const { return (card_clock_() - run_clock_()).count(); }

  CheckUpCard& card_;
  HostClock card_clock_;
  HostClock run_clock_;
  ToneVoice voice_;
  std::uint64_t dropouts_before_;
  std::size_t gaps_before_;
  std::uint64_t merged_before_;
};

// The check-up's steps on the card, its questions through the face.
class OnTheCard final : public CheckUpHost {
 public:
  OnTheCard(const Options& options, HostKind host, CheckUpFace& face, CheckUpLog& log,
            CheckUpRecord& record, CheckUpCard& card)
      : options_(options),
        host_(host),
        face_(face),
        log_(log),
        record_(record),
        card_(card),
        start_(card.Now()) {}

  // The one card of the whole check-up, for the tones between runs and every
  // run: the run's own tone unless a tone's voice asks for a sine, as the
  // headphone check needs. Why not, if it could not be had.
  std::optional<std::string> OpenCard() {
    AudioSettings settings = options_.sound;
    settings.ear = Ear::Both;
    if (const auto why = card_.Open(settings, Reader(), options_.audio_buffer)) {
      return NoDeviceMessage(*why);
    }
    const Clock::time_point patience = card_.Now() + kPacePatience;
    while (!card_.AtItsPace()) {
      if (card_.Now() >= patience) {
        card_.Finish(Now());
        return NoDeviceMessage("the device did not take sound at its own pace in " +
                               std::to_string(kPacePatience.count()) + " s");
      }
      Wait(card_.Now() + std::chrono::milliseconds(10));
    }
    top_hz_ = card_.Rate() / 2;
    return std::nullopt;
  }

  void CloseCard() { card_.Finish(Now()); }

  void Say(const std::string& lines) override {
    if (lines.empty()) return;
    face_.Say(lines);
    line_open_ = lines.back() != '\n';
  }

  // A question left unanswered has its line ended, for what follows.
  void EndLine() {
    if (line_open_) Say("\n");
  }

  std::optional<ChannelAnswer> AskChannel(Ear played) override {
    if (!ready_) {
      Say("Press Space to begin, Esc to leave.\n");
      if (OneOf(" \r") == kCheckUpEsc) return std::nullopt;
      ready_ = true;
    }
    const Nanos start = Now() + NanosOf(kToneLead);
    Tone(start, start + NanosOf(kCheckToneLength), kCheckDivisor, Sine(played));
    Say("Heard in: L, R, B (both) or N (nothing)? ");
    const char key = OneOf("lrbn");
    if (key == kCheckUpEsc) return std::nullopt;
    Say(std::string(1, char(std::toupper(static_cast<unsigned char>(key)))) + "\n");
    switch (key) {
      case 'l': return ChannelAnswer::Left;
      case 'r': return ChannelAnswer::Right;
      case 'b': return ChannelAnswer::Both;
      default: return ChannelAnswer::Nothing;
    }
  }

  std::optional<int> AskQuietest(const std::vector<PlannedTone>& tones) override {
    const Nanos first = Now() + NanosOf(kToneLead);
    for (const PlannedTone& tone : tones) {
      const Nanos start = first + NanosOf(tone.start);
      Tone(start, start + NanosOf(tone.length), DivisorOf(tone.hz),
           ToneVoice{Ear::Both, tone.gain, tone.right_inverted, ToneShape::Sine});
    }
    Say("The quietest: 1, 2 or 3? ");
    const char key = OneOf("123");
    if (key == kCheckUpEsc) return std::nullopt;
    Say(std::string(1, key) + "\n");
    return key - '0';
  }

  std::optional<Keyed> TimeReaction(milliseconds length) override {
    Say("Ready: Space as soon as the tone stops.\n");
    const Nanos start = Now() + NanosOf(kReactionLead);
    Wait(start);
    if (TakeEsc()) return std::nullopt;
    pending_.reset();
    card_.Play({start, kCheckDivisor}, Sine(Ear::Both));
    const Nanos stop = start + NanosOf(length);
    card_.Play({stop, 0});
    const Nanos last = stop + NanosOf(kLongestReaction);
    std::optional<Nanos> key;
    while (!key && Now() < last) {
      const auto pressed = face_.NextKey(At(last));
      if (!pressed) continue;
      if (*pressed == kCheckUpEsc) {
        Silence();
        return std::nullopt;
      }
      if (*pressed == ' ') key = Now();
    }
    // A key before the stop leaves the tone to its end.
    Wait(stop);
    if (TakeEsc()) return std::nullopt;
    pending_.reset();
    if (!key) return Keyed{};
    return Keyed{std::chrono::duration_cast<milliseconds>(std::chrono::nanoseconds(*key - start) -
                                                          Latency())};
  }

  std::optional<RunRecord> Run(Ear ear) override {
    Say("Press Space to start the run, Esc to leave.\n");
    if (OneOf(" \r") == kCheckUpEsc) return std::nullopt;
    Options options = log_.ForRuns(options_);
    options.sound.ear = ear;
    options.check_up = false;
    CheckUpMark mark{record_.id, [this](int) {
                       CloseCard();
                       Keep();
                     }};
    mark.card = [this, ear](HostClock run_clock) {
      return std::make_unique<RunOnTheCard>(
          card_, [this] { return std::chrono::nanoseconds(Now()); }, std::move(run_clock), ear);
    };
    const int exit_code = face_.Run(options, mark);
    // A run that did not start, or that Ctrl-C ended, ends the check-up too.
    if (!mark.record || exit_code == kExitBreak) {
      exit_code_ = exit_code;
      return std::nullopt;
    }
    if (exit_code != kExitSuccess) exit_code_ = exit_code;
    return mark.record;
  }

  bool RunAgain() override {
    Say("Space runs it again, Esc leaves the check-up.\n");
    return OneOf(" \r") != kCheckUpEsc;
  }

  std::optional<std::vector<milliseconds>> PlayProbes(Ear ear, const CatchPlan& plan) override {
    Say("Press Space to start, Esc to leave.\n");
    if (OneOf(" \r") == kCheckUpEsc) return std::nullopt;
    const Nanos first = Now() + NanosOf(kToneLead);
    const Nanos end =
        plan.probes.empty() ? first : first + NanosOf(plan.probes.back().stop + kProbeKeyAfter);
    std::vector<milliseconds> keys;
    std::size_t next = 0;
    bool sounding = false;
    while (Now() < end) {
      // The next change of the speaker: a probe's start or stop.
      Nanos change = end;
      if (next < plan.probes.size()) {
        const CatchProbe& probe = plan.probes[next];
        change = first + NanosOf(sounding ? probe.stop : probe.start);
      }
      if (Now() >= change && next < plan.probes.size()) {
        const CatchProbe& probe = plan.probes[next];
        if (!sounding && probe.hz) card_.Play({change, DivisorOf(*probe.hz)}, ToneVoice{ear});
        if (sounding) {
          card_.Play({change, 0});
          ++next;
        }
        sounding = !sounding;
        continue;
      }
      const auto pressed = face_.NextKey(At(change));
      if (!pressed) continue;
      if (*pressed == kCheckUpEsc) {
        Silence();
        return std::nullopt;
      }
      if (*pressed != ' ') continue;
      const auto at = std::chrono::duration_cast<milliseconds>(
          std::chrono::nanoseconds(Now() - first) - Latency());
      keys.push_back(at);
      const auto probe = ProbeAt(plan.probes, at);
      if (probe && plan.probes[*probe].kind == ProbeKind::Silent) Say("There was no tone then.\n");
    }
    return keys;
  }

  int TopHz() const override { return top_hz_; }

  // The record as far as it went, appended once.
  void Keep() {
    record_.ended = std::chrono::system_clock::now();
    RecordSource source;
    source.host = host_;
    source.audio = RecordAudio::SoundCard;
    source.setup_name = options_.setup_name;
    if (const auto failure = log_.Append(record_, source)) {
      face_.Tell(*failure);
      exit_code_ = kExitWriteFailed;
    }
  }

  int ExitCode() const { return exit_code_; }

 private:
  Nanos Now() const { return NanosOf(card_.Now() - start_); }
  Clock::time_point At(Nanos at) const { return start_ + std::chrono::nanoseconds(at); }

  HostClock Reader() const {
    // The audio thread reads it: the steady clock itself, as the card's is.
    return [start = start_] { return Clock::now() - start; };
  }

  std::chrono::nanoseconds Latency() const { return card_.Latency(); }

  void Silence() { card_.Play({Now(), 0}); }

  static ToneVoice Sine(Ear ear) { return ToneVoice{ear, 1, false, ToneShape::Sine}; }

  // Waits on the check-up's clock; a key typed meanwhile is kept for the
  // question that follows, Esc above any other.
  void Wait(Nanos until) { Wait(At(until)); }
  void Wait(Clock::time_point until) {
    while (card_.Now() < until) {
      const auto key = face_.NextKey(until);
      if (!key) continue;
      if (*key == kCheckUpEsc) esc_ = true;
      pending_ = *key;
    }
  }

  bool TakeEsc() {
    const bool esc = esc_;
    esc_ = false;
    return esc;
  }

  // A tone from start to stop on the check-up's clock, waited out.
  void Tone(Nanos start, Nanos stop, std::uint32_t divisor, const ToneVoice& voice) {
    Wait(start);
    card_.Play({start, divisor}, voice);
    Wait(stop);
    card_.Play({stop, 0});
  }

  // Waits for one of the keys (lower case), a key typed during the tones
  // before it taken first; Esc always ends the wait.
  char OneOf(std::string_view keys) {
    const auto taken = [&](char key) -> std::optional<char> {
      if (key == kCheckUpEsc) return kCheckUpEsc;
      const char lower = char(std::tolower(static_cast<unsigned char>(key)));
      if (keys.find(lower) != std::string_view::npos) return lower;
      return std::nullopt;
    };
    if (TakeEsc()) return kCheckUpEsc;
    const auto pending = std::exchange(pending_, std::nullopt);
    if (pending) {
      if (const auto key = taken(*pending)) return *key;
    }
    for (;;) {
      const auto key = face_.NextKey(Clock::time_point::max());
      if (!key) continue;
      if (const auto chosen = taken(*key)) return *chosen;
    }
  }

  const Options& options_;
  HostKind host_;
  CheckUpFace& face_;
  CheckUpLog& log_;
  CheckUpRecord& record_;
  CheckUpCard& card_;
  Clock::time_point start_;
  int top_hz_ = 0;
  bool ready_ = false;
  bool line_open_ = false;
  bool esc_ = false;
  std::optional<char> pending_;
  int exit_code_ = kExitSuccess;
};

}  // namespace

CheckUpEnd RunRealTimeCheckUp(const Options& options, const HostFiles& files, CheckUpFace& face,
                              std::uint64_t seed, CheckUpCard* card) {
  auto opened = CheckUpLog::Open(options, files);
  if (const auto* refusal = std::get_if<Refusal>(&opened)) {
    face.Tell(refusal->message);
    return {refusal->exit_code};
  }
  // Named from the start: a check-up ended while its card opens keeps a line
  // that says which it was.
  CheckUpRecord record;
  record.id = CheckUpId(seed);
  std::unique_ptr<CheckUpCard> sound_card;
  if (card == nullptr) card = (sound_card = SoundCardForCheckUp()).get();
  OnTheCard check_up(options, files.host, face, std::get<CheckUpLog>(opened), record, *card);
  face.Keeping([&check_up] { check_up.Keep(); });
  CheckUpEnd end;
  std::optional<int> host_exit;
  try {
    if (const auto failed = check_up.OpenCard()) {
      face.Tell(*failed);
      return {kExitNoAudio};
    }
    RunCheckUp(check_up, seed, record);
  } catch (const EndedBySignal& ended) {
    end.signo = ended.signo;
  } catch (const EndedByHost& ended) {
    host_exit = ended.exit_code;
  }
  check_up.EndLine();
  check_up.CloseCard();
  check_up.Keep();
  end.exit_code = check_up.ExitCode();
  if (host_exit && end.exit_code == kExitSuccess) end.exit_code = *host_exit;
  return end;
}

std::unique_ptr<CheckUpCard> SoundCardForCheckUp() { return std::make_unique<SoundCard>(); }

std::uint64_t CheckUpSeed(const Options& options) {
  if (options.check_up_seed) return *options.check_up_seed;
  std::random_device device;
  return (std::uint64_t(device()) << 32) ^ device();
}

}  // namespace host

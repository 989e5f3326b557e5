// SDL2 audio output.
#include "platform/host/sound_card/sdl_speaker.h"

#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>
#include <thread>
#include <vector>

#include "platform/host/audio/latest_value.h"
#include "platform/host/audio/spsc_queue.h"

namespace host {

namespace {

constexpr int kWantedRate = 48000;
// Events wait this much beyond one buffer, for the jitter of the program's thread.
constexpr double kJitterMarginMs = 1.0;
// The mapping from the system clock to the sample counter follows the sound
// card's own clock through a second-order loop: the offset is corrected a
// little at each callback, so the drift is taken up without a gap or a jump,
// and the drift rate itself is learned, so no lag builds up behind it.
constexpr double kOffsetGain = 0.05;
constexpr double kDriftGain = 0.0005;
// An error beyond this is no drift but a leap: the process was stopped (Ctrl-Z)
// or starved, and the device took no frames while the clock ran on. The loop
// would take it up over seconds, placing the events meanwhile that late; the
// mapping starts again from the frames instead.
constexpr double kLeapMs = 100.0;
// Events taken from the queue and waiting for their buffer: room for all the
// queue holds, made at open, so the callback never grows it.
constexpr std::size_t kPendingEvents = 4096;

// ALSA writes its own complaints on standard error while SDL looks for a card;
// the user gets one clear line from the caller instead.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(STDERR_FILENO)) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDERR_FILENO);
      close(null);
    }
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

}  // namespace

namespace {
// Set by a fatal signal's handler: the process ends in a moment, and every
// buffer until then is silence.
std::atomic<bool> silenced_now{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

struct SdlSpeaker::State {
  SDL_AudioDeviceID device = 0;
  SDL_AudioSpec have{};
  HostClock clock;
  double delay_samples = 0;
  std::unique_ptr<ToneSynth> synth;
  // An event with its number from the waves' Handed.
  struct Handover {
    machine::SpeakerEvent event;
    std::uint64_t handed = 0;
  };
  SpscQueue<Handover, kPendingEvents> queue;
  // Where events wait once the queue is full (the device stalled): the latest
  // only, the ones it replaced counted as merged. While one waits there, later
  // events follow it there, so that none overtakes an older one.
  LatestValue<Handover> overflow;
  std::uint64_t merged = 0;  // the program's thread's count
  // The callback's count: events taken behind a later one, which the state
  // they lead to has passed (the queue filled again while it took the last).
  std::atomic<std::uint64_t> overtaken{0};
  static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
  // Callback thread only. Nothing here allocates, frees, builds a wave, takes
  // a lock or makes a system call: the clock is read once a buffer (the steady
  // clock is read through the vDSO, without a system call), the vectors keep
  // the room made at open, and each event's wave was built before it was queued.
  std::int64_t rendered = 0;
  std::uint64_t last_handed = 0;
  bool mapped = false;
  double offset = 0;  // sample counter minus system time in samples
  double drift = 0;   // change of the offset per callback
  std::vector<SampleEvent> pending;
  std::vector<machine::Nanos> pending_at;
  std::atomic<double> last_latency_ms{0};
  std::atomic<std::int64_t> frames_rendered{0};
  static_assert(std::atomic<double>::is_always_lock_free);
  static_assert(std::atomic<std::int64_t>::is_always_lock_free);

  // Renders straight into the device's buffer, which holds float frames of
  // two channels: the format asked of SDL, without a change flag, allows no other.
  void Fill(std::span<float> out) {
    const auto frames = std::int64_t(out.size() / 2);
    const double now_ns = double(clock().count());
    const double rate = have.freq;
    const double measured = double(rendered) - now_ns * rate / 1e9;
    const double error = measured - (offset + drift);
    if (mapped && std::abs(error) <= kLeapMs * rate / 1000) {
      offset += drift + kOffsetGain * error;
      drift += kDriftGain * error;
    } else {
      offset = measured;
      mapped = true;
    }
    // Past the room made at open, events wait in the queue. The one beside it
    // is newer than all the queue holds once the queue is empty.
    while (pending.size() < kPendingEvents) {
      auto handover = queue.Pop();
      if (!handover) handover = overflow.Take();
      if (!handover) break;
      if (handover->handed <= last_handed) {
        overtaken.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
      last_handed = handover->handed;
      const machine::SpeakerEvent& event = handover->event;
      pending.push_back({std::llround(double(event.at) * rate / 1e9 + offset + delay_samples),
                         event.divisor, handover->handed});
      pending_at.push_back(event.at);
    }
    std::size_t due = 0;
    while (due < pending.size() && pending[due].sample < rendered + frames) ++due;
    if (due > 0) {
      // The buffer being filled plays once the device's buffer ahead of it has.
      const double leaves_ns =
          now_ns + (double(std::max(pending[due - 1].sample, rendered) - rendered) + have.samples) *
                       1e9 / rate;
      last_latency_ms = (leaves_ns - double(pending_at[due - 1])) / 1e6;
    }
    synth->RenderPrepared(out, rendered, std::span(pending.data(), due));
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(due));
    pending_at.erase(pending_at.begin(), pending_at.begin() + std::ptrdiff_t(due));
    rendered += frames;
    frames_rendered.store(rendered, std::memory_order_release);
  }

  static void Callback(void* self, Uint8* stream, int bytes) {
    if (silenced_now.load(std::memory_order_relaxed)) {
      std::fill_n(stream, bytes, Uint8{0});  // 0.0f in every sample
      return;
    }
    auto* state = static_cast<State*>(self);
    const auto frames = std::size_t(bytes) / sizeof(float) / state->have.channels;
    state->Fill(std::span(reinterpret_cast<float*>(stream), frames * 2));
  }
};

namespace {

// The threads SDL starts inherit the signal mask of the thread that starts
// them: with the signals sent to the process blocked meanwhile, those signals
// are always taken by the thread that runs the program, whose handlers give
// the terminal back before anything else is drawn. Faults stay unblocked: they
// belong to the thread that makes them.
class SignalsKeptFromSdlThreads {
 public:
  SignalsKeptFromSdlThreads() {
    sigset_t sent;
    sigfillset(&sent);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
      sigdelset(&sent, fault);
    }
    pthread_sigmask(SIG_BLOCK, &sent, &saved_);
  }
  ~SignalsKeptFromSdlThreads() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsKeptFromSdlThreads(const SignalsKeptFromSdlThreads&) = delete;
  SignalsKeptFromSdlThreads& operator=(const SignalsKeptFromSdlThreads&) = delete;

 private:
  sigset_t saved_{};
};

}  // namespace

SdlSpeaker::Opened SdlSpeaker::Open(const AudioSettings& settings, Clock::time_point origin) {
  return Open(settings, [origin] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - origin);
  });
}

SdlSpeaker::Opened SdlSpeaker::Open(const AudioSettings& settings, HostClock clock, Start start,
                                    std::chrono::milliseconds buffer) {
  QuietStderr quiet;
  const SignalsKeptFromSdlThreads kept;
  // SDL raises its audio thread to its time-critical priority itself; this
  // asks that it be a real-time one where the system allows (rtkit or the
  // right to), set by SDL as the thread starts, never from the callback. The
  // user's own setting of the hint wins.
  SDL_SetHintWithPriority(SDL_HINT_THREAD_FORCE_REALTIME_TIME_CRITICAL, "1", SDL_HINT_DEFAULT);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::string(SDL_GetError());
  auto state = std::make_unique<State>();
  state->clock = std::move(clock);
  SDL_AudioSpec want{};
  want.freq = kWantedRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = Uint16(std::clamp<std::int64_t>(buffer.count() * kWantedRate / 1000, 16,
                                                 kLongestAudioBuffer.count() * kWantedRate / 1000));
  want.callback = &State::Callback;
  want.userdata = state.get();
  // The device's own rate is taken and synthesised at: SDL's resampler would
  // fold tones above the Nyquist frequency back.
  state->device =
      SDL_OpenAudioDevice(nullptr, 0, &want, &state->have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (state->device == 0) {
    std::string error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return error;
  }
  state->synth = std::make_unique<ToneSynth>(state->have.freq, settings);
  state->delay_samples = state->have.samples + kJitterMarginMs * state->have.freq / 1000.0;
  state->pending.reserve(kPendingEvents);
  state->pending_at.reserve(kPendingEvents);
  if (start == Start::Playing) SDL_PauseAudioDevice(state->device, 0);
  return std::make_unique<SdlSpeaker>(std::move(state));
}

SdlSpeaker::SdlSpeaker(std::unique_ptr<State> state) : state_(std::move(state)) {}

SdlSpeaker::~SdlSpeaker() { Finish(state_->clock().count()); }

std::optional<std::string> SdlSpeaker::Finish(machine::Nanos end) {
  if (state_->device == 0) return std::nullopt;
  // The speaker is silenced, and the ramp down plays out before the device closes.
  Play({end, 0});
  const double ahead_ms = double(std::max<machine::Nanos>(end - state_->clock().count(), 0)) / 1e6;
  const double drain_ms = ahead_ms + ConfiguredLatencyMs() + kRampMs + 2;
  std::this_thread::sleep_for(std::chrono::microseconds(std::int64_t(drain_ms * 1000)));
  SDL_CloseAudioDevice(state_->device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  state_->device = 0;
  return std::nullopt;
}

std::chrono::nanoseconds SdlSpeaker::Latency() const {
  return std::chrono::nanoseconds(std::llround(MeasuredLatencyMs() * 1e6));
}

double SdlSpeaker::MeasuredLatencyMs() const { return state_->last_latency_ms; }

std::uint64_t SdlSpeaker::MergedEvents() const {
  return state_->merged + state_->overtaken.load(std::memory_order_relaxed);
}

void SdlSpeaker::Play(const machine::SpeakerEvent& event) {
  if (state_->device == 0) return;
  // The tone's wave is built here, on the program's thread, before the
  // callback can take the event.
  WaveTables& waves = state_->synth->Waves();
  waves.Prepare(event.divisor);
  const State::Handover handover{event, waves.Handed(event.divisor)};
  if (!state_->overflow.Waiting() && state_->queue.Push(handover)) return;
  if (state_->overflow.Put(handover)) ++state_->merged;
}

void SdlSpeaker::SilenceAllFromSignal() noexcept {
  silenced_now.store(true, std::memory_order_relaxed);
}

void SdlSpeaker::Resume() {
  if (state_->device != 0) SDL_PauseAudioDevice(state_->device, 0);
}

std::int64_t SdlSpeaker::FramesRendered() const {
  return state_->frames_rendered.load(std::memory_order_acquire);
}

int SdlSpeaker::Rate() const { return state_->have.freq; }
int SdlSpeaker::BufferFrames() const { return state_->have.samples; }

double SdlSpeaker::ConfiguredLatencyMs() const {
  return (state_->delay_samples + state_->have.samples) * 1000.0 / state_->have.freq;
}

}  // namespace host

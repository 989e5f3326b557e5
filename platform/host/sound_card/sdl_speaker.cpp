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
#include <cstdlib>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/host/audio/device_feed.h"
#include "platform/host/signals/give_back.h"
#include "platform/host/sound_server/pipewire_graph.h"
#include "platform/host/sound_server/pulse_server.h"
#include "platform/host/sound_server/sound_server.h"

namespace host {

namespace {

// The rate asked for when the device says none of its own (SDL's disk and
// dummy drivers, its PipeWire driver), and the rates taken from a device.
constexpr int kUsualRate = 48000;
constexpr int kLowestRate = 8000;
constexpr int kHighestRate = 384000;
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

// The rate the default output device runs at, where SDL can tell: a server
// resamples any other, and the synthesis is band-limited only at its own.
// Its name too, or SDL's driver's where SDL names no device.
struct DefaultDevice {
  std::string name;
  int rate = kUsualRate;
  // It plays into PipeWire's graph, which runs in quanta of a power of two frames.
  bool in_quanta = false;
};
DefaultDevice DefaultDeviceInfo() {
  const char* driver = SDL_GetCurrentAudioDriver();
  const std::string_view driver_name = driver != nullptr ? driver : "";
  DefaultDevice device{driver != nullptr ? driver : "?", kUsualRate};
  device.in_quanta = driver_name == "pipewire";
  char* name = nullptr;
  SDL_AudioSpec format{};
  bool rate_told = false;
  if (SDL_GetDefaultAudioInfo(&name, &format, 0) == 0) {
    if (name != nullptr) device.name += std::string(": ") + name;
    SDL_free(name);
    if (format.freq >= kLowestRate && format.freq <= kHighestRate) {
      device.rate = format.freq;
      rate_told = true;
    }
  }
  // SDL's PipeWire driver names the device but tells no rate: the server's
  // default sink is asked instead (pipewire-pulse answers libpulse), so that
  // the card is not opened at 48000 over a sink that resamples it. Its
  // pulseaudio driver may play into PipeWire's service: the server says.
  if (driver_name == "pipewire" || driver_name == "pulseaudio") {
    if (const auto sink = AskDefaultSink()) {
      if (!rate_told && sink->rate_hz >= kLowestRate && sink->rate_hz <= kHighestRate)
        device.rate = sink->rate_hz;
      device.in_quanta = device.in_quanta || sink->on_pipewire;
    }
  }
  return device;
}

// The frames of a buffer of about that length. PipeWire runs its graph in
// quanta of a power of two frames: a buffer of another size is asked for
// unevenly, a callback now and then between, which the placing of events
// follows a few milliseconds off; the nearest power of two is taken there,
// through SDL's pipewire driver or PipeWire's PulseAudio service.
std::int64_t BufferFramesFor(std::chrono::milliseconds buffer, int rate, bool in_quanta) {
  const std::int64_t frames = std::clamp<std::int64_t>(buffer.count() * rate / 1000, 16,
                                                       kLongestAudioBuffer.count() * rate / 1000);
  if (!in_quanta) return frames;
  const auto nearest = std::int64_t(1) << std::llround(std::log2(double(frames)));
  return std::clamp<std::int64_t>(nearest, 16, kLongestAudioBuffer.count() * rate / 1000);
}

// Why no device could be opened. A user who named a PulseAudio server (or
// SDL's driver for it) means that server: when it cannot be reached, its
// error is the reason, not that of the driver SDL fell back to.
std::string NoDeviceReason(const char* sdl_error) {
  const char* server = std::getenv("PULSE_SERVER");
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  const bool pulse_meant =
      (server != nullptr && *server != '\0' && (driver == nullptr || *driver == '\0')) ||
      (driver != nullptr && std::string_view(driver) == "pulseaudio");
  if (pulse_meant) {
    if (auto unreachable = PulseServerUnreachable()) return *unreachable;
  }
  return sdl_error;
}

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
  // The callback reads it once a buffer, through the vDSO, without a system call.
  HostClock clock;
  std::unique_ptr<DeviceFeed> feed;
  std::string name;  // the driver's, and the device's where SDL names it
  std::string driver;
  // PipeWire's quantum for the stream, as the graph last said it.
  std::optional<std::chrono::nanoseconds> graph_quantum;
  // For as long as the device is open, a fault silences it from the handler.
  GiveBackStep silenced_on_fault{SilenceAllFromSignal};

  static void Callback(void* self, Uint8* stream, int bytes) {
    if (silenced_now.load(std::memory_order_relaxed)) {
      std::fill_n(stream, bytes, Uint8{0});  // 0.0f in every sample
      return;
    }
    // The format asked of SDL, without a change flag, allows no other than
    // float frames of two channels.
    auto* state = static_cast<State*>(self);
    const auto frames = std::size_t(bytes) / sizeof(float) / state->have.channels;
    state->feed->Fill(std::span(reinterpret_cast<float*>(stream), frames * 2), state->clock());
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

SdlSpeaker::Opened SdlSpeaker::Open(const AudioSettings& settings, HostClock clock, Start start,
                                    std::chrono::milliseconds buffer) {
  QuietStderr quiet;
  const SignalsKeptFromSdlThreads kept;
  // SDL raises its audio thread to its time-critical priority itself; this
  // asks that it be a real-time one where the system allows (rtkit or the
  // right to), set by SDL as the thread starts, never from the callback. The
  // user's own setting of the hint wins.
  SDL_SetHintWithPriority(SDL_HINT_THREAD_FORCE_REALTIME_TIME_CRITICAL, "1", SDL_HINT_DEFAULT);
  // The stream's own name tells it from others when the sound server is asked.
  SDL_SetHintWithPriority(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, kOwnStreamName, SDL_HINT_DEFAULT);
  SDL_SetHintWithPriority(SDL_HINT_AUDIO_DEVICE_APP_NAME, "tonalux", SDL_HINT_DEFAULT);
  // The audio subsystem starts SDL's events, which would take SIGINT and
  // SIGTERM for a quit event no one reads: the caller's handlers keep them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return NoDeviceReason(SDL_GetError());
  auto state = std::make_unique<State>();
  state->clock = std::move(clock);
  SDL_AudioSpec want{};
  const DefaultDevice device = DefaultDeviceInfo();
  state->name = device.name;
  if (const char* driver = SDL_GetCurrentAudioDriver()) state->driver = driver;
  want.freq = device.rate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = Uint16(BufferFramesFor(buffer, want.freq, device.in_quanta));
  want.callback = &State::Callback;
  want.userdata = state.get();
  // The device's own rate is taken and synthesised at: SDL's resampler would
  // fold tones above the Nyquist frequency back.
  state->device =
      SDL_OpenAudioDevice(nullptr, 0, &want, &state->have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (state->device == 0) {
    std::string error = NoDeviceReason(SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return error;
  }
  state->feed = std::make_unique<DeviceFeed>(state->have.freq, state->have.samples, settings);
  if (start == Start::Playing) SDL_PauseAudioDevice(state->device, 0);
  return std::make_unique<SdlSpeaker>(std::move(state));
}

SdlSpeaker::SdlSpeaker(std::unique_ptr<State> state) : state_(std::move(state)) {}

SdlSpeaker::~SdlSpeaker() { Finish(state_->clock().count()); }

std::optional<std::string> SdlSpeaker::Finish(machine::Nanos end) {
  if (state_->device == 0) return std::nullopt;
  // Asked while the stream is still in the graph, for the latency read after,
  // unless the graph was asked already.
  if (state_->feed->MeasuredLatencyMs() && !state_->graph_quantum) AheadOfTheBuffer();
  // The speaker is silenced, and the ramp down plays out before the device closes.
  Play({end, 0});
  const double ahead_ms = double(std::max<machine::Nanos>(end - state_->clock().count(), 0)) / 1e6;
  const double drain_ms = ahead_ms + ConfiguredLatencyMs() + kStartStopRampMs + 2;
  std::this_thread::sleep_for(std::chrono::microseconds(std::int64_t(drain_ms * 1000)));
  SDL_CloseAudioDevice(state_->device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  state_->device = 0;
  return std::nullopt;
}

std::optional<std::chrono::nanoseconds> SdlSpeaker::Latency() const {
  const auto latency_ms = MeasuredLatencyMs();
  if (!latency_ms) return std::nullopt;
  return std::chrono::nanoseconds(std::llround(*latency_ms * 1e6));
}

std::optional<double> SdlSpeaker::MeasuredLatencyMs() const {
  if (state_->driver != "pipewire") return state_->feed->MeasuredLatencyMs();
  if (!state_->feed->MeasuredLatencyMs()) return std::nullopt;
  const auto ahead = AheadOfTheBuffer();
  if (!ahead) return std::nullopt;
  return state_->feed->MeasuredLatencyMs(*ahead);
}

std::optional<std::chrono::nanoseconds> SdlSpeaker::AheadOfTheBuffer() const {
  const std::chrono::nanoseconds buffer(std::int64_t(state_->have.samples) * 1'000'000'000 /
                                        state_->have.freq);
  if (state_->driver != "pipewire") return buffer;
  if (state_->device != 0) {
    if (const auto cycle = AskOwnStreamsCycle({getpid()})) state_->graph_quantum = cycle->Quantum();
  }
  if (!state_->graph_quantum) return std::nullopt;
  return std::min(buffer, *state_->graph_quantum);
}

bool SdlSpeaker::AtItsPace() const { return state_->feed->AtItsPace(); }

std::uint64_t SdlSpeaker::MergedEvents() const { return state_->feed->MergedEvents(); }
std::uint64_t SdlSpeaker::Dropouts() const { return state_->feed->Dropouts(); }
std::vector<machine::Nanos> SdlSpeaker::DropoutTimes() const { return state_->feed->GapTimes(); }

OutputSetup SdlSpeaker::Setup() const {
  OutputSetup setup;
  // SDL's drivers that play through a server libpulse can ask; ALSA's too,
  // which a desktop routes to its server, or else plays to a card directly
  // and has no stream to wait for.
  const std::string_view driver = state_->driver;
  if (state_->device != 0 && (driver == "pulseaudio" || driver == "pipewire" || driver == "alsa")) {
    const StreamWait wait = driver == "alsa" ? StreamWait::Once : StreamWait::UntilLinked;
    if (const auto output = AskStreamOutput({getpid()}, wait)) setup = SetupOf(*output);
  }
  if (!state_->driver.empty()) setup.driver = state_->driver;
  return setup;
}

void SdlSpeaker::Play(const machine::SpeakerEvent& event) {
  if (state_->device != 0) state_->feed->Hand(event);
}

void SdlSpeaker::Play(const machine::SpeakerEvent& event, Ear ear) {
  if (state_->device != 0) state_->feed->Hand(event, ear);
}

void SdlSpeaker::Play(const machine::SpeakerEvent& event, const ToneVoice& voice) {
  if (state_->device != 0) state_->feed->Hand(event, voice);
}

void SdlSpeaker::SilenceAllFromSignal() noexcept {
  silenced_now.store(true, std::memory_order_relaxed);
}

void SdlSpeaker::Resume() {
  if (state_->device != 0) SDL_PauseAudioDevice(state_->device, 0);
}

std::int64_t SdlSpeaker::FramesRendered() const { return state_->feed->FramesRendered(); }

int SdlSpeaker::Rate() const { return state_->have.freq; }
const std::string& SdlSpeaker::DeviceName() const { return state_->name; }
int SdlSpeaker::BufferFrames() const { return state_->have.samples; }

double SdlSpeaker::ConfiguredLatencyMs() const { return state_->feed->ConfiguredLatencyMs(); }

}  // namespace host

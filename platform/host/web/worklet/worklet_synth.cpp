// The sound card of the page: ToneSynth behind a small C interface, compiled
// into a WebAssembly module of its own that the AudioWorklet runs. The
// worklet's message handler hands tones over (building their waves); its
// process() renders one quantum, which never allocates, frees or builds.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/host/audio/settings_words.h"
#include "platform/host/audio/tone_synth.h"

namespace {

// The Web Audio API's render quantum.
constexpr std::size_t kQuantum = 128;
// Tones handed over and not yet due: far more than the delay can hold.
constexpr std::size_t kPending = 1024;

struct Worklet {
  std::unique_ptr<host::ToneSynth> synth;
  std::array<host::SampleEvent, kPending> pending{};
  std::size_t first = 0;  // the oldest pending tone
  std::size_t count = 0;
  std::array<float, 2 * kQuantum> stereo{};
  std::array<float, kQuantum> left{};
  std::array<float, kQuantum> right{};
  std::uint32_t dropped = 0;  // tones refused for want of room
  host::AudioSettingsWords settings{};
};

Worklet g_worklet;

}  // namespace

extern "C" {

// Where the page's script writes the settings before tonalux_synth_init.
__attribute__((export_name("tonalux_synth_settings"))) double* tonalux_synth_settings() {
  return g_worklet.settings.data();
}

__attribute__((export_name("tonalux_synth_init"))) void tonalux_synth_init(double rate) {
  const host::AudioSettings settings = host::SettingsOfWords(g_worklet.settings);
  g_worklet.synth = std::make_unique<host::ToneSynth>(rate, settings);
  g_worklet.first = g_worklet.count = 0;
}

namespace {

void Hand(host::SampleEvent event) {
  Worklet& w = g_worklet;
  if (!w.synth) return;
  if (w.count == kPending) {
    ++w.dropped;
    return;
  }
  // The pending tones stay in one piece, so a quantum's tones are one span.
  if (w.first + w.count == kPending) {
    std::copy_n(w.pending.begin() + std::ptrdiff_t(w.first), w.count, w.pending.begin());
    w.first = 0;
  }
  w.synth->Waves().Prepare(event.divisor);
  // Its number lets the renderer say which waves it still reads.
  event.handed = w.synth->Waves().Handed(event.divisor);
  w.pending[w.first + w.count] = event;
  ++w.count;
}

}  // namespace

// From the message handler: a tone at a sample of the output.
__attribute__((export_name("tonalux_synth_tone"))) void tonalux_synth_tone(double sample,
                                                                           double divisor) {
  Hand({std::int64_t(sample), std::uint32_t(divisor)});
}

// The same with its voice, in settings_words.h's words: the ear, its gain on
// the level set, and the right in antiphase or not.
__attribute__((export_name("tonalux_synth_voiced_tone"))) void tonalux_synth_voiced_tone(
    double sample, double divisor, double ear, double gain, double right_inverted) {
  host::SampleEvent event{std::int64_t(sample), std::uint32_t(divisor)};
  event.voice = host::VoiceOfWords({ear, gain, right_inverted});
  Hand(event);
}

// From process(): the quantum that starts at sample `first`, into the left
// and right buffers. 1 when it was silence with no tone pending, as every
// quantum is until the next tone is handed over.
__attribute__((export_name("tonalux_synth_render"))) int tonalux_synth_render(double first) {
  Worklet& w = g_worklet;
  if (!w.synth) return 0;
  const auto start = std::int64_t(first);
  std::size_t due = 0;
  while (due < w.count && w.pending[w.first + due].sample < start + std::int64_t(kQuantum)) ++due;
  w.synth->RenderPrepared(w.stereo, start, std::span(w.pending).subspan(w.first, due));
  w.first += due;
  w.count -= due;
  if (w.count == 0) w.first = 0;
  bool silent = true;
  for (std::size_t i = 0; i < kQuantum; ++i) {
    w.left[i] = w.stereo[2 * i];
    w.right[i] = w.stereo[2 * i + 1];
    silent = silent && w.left[i] == 0.0f && w.right[i] == 0.0f;
  }
  return silent && w.count == 0 ? 1 : 0;
}

__attribute__((export_name("tonalux_synth_left"))) const float* tonalux_synth_left() {
  return g_worklet.left.data();
}
__attribute__((export_name("tonalux_synth_right"))) const float* tonalux_synth_right() {
  return g_worklet.right.data();
}
__attribute__((export_name("tonalux_synth_dropped"))) std::uint32_t tonalux_synth_dropped() {
  return g_worklet.dropped;
}

}  // extern "C"

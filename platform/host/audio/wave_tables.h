// The band-limited waves the synth reads: one period for each count of
// harmonics below the Nyquist frequency, built on the thread that hands tones
// over, ahead of the event that needs it, and only read by the thread that
// renders, which never builds, allocates, frees or waits.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/host/sound_values/audio_settings.h"

namespace host {

// The odd harmonics of a tone that lie below the Nyquist frequency.
int HarmonicsBelowNyquist(double hz, double rate);

// One period, immutable once built.
struct Wave {
  std::size_t size = 0;
  // The period, plus points either side for the interpolation.
  std::vector<float> points;

  float At(double phase) const {
    const double x = phase * double(size);
    const auto i = std::size_t(x);
    const auto t = float(x - double(i));
    const float p0 = points[i], p1 = points[i + 1], p2 = points[i + 2], p3 = points[i + 3];
    // Catmull-Rom through p1..p2.
    return p1 +
           0.5f * t *
               (p2 - p0 +
                t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + t * (3.0f * (p1 - p2) + p3 - p0)));
  }
};

// Building every wave a rate can need takes about a second and 110 MB at
// 48 kHz, so each is built when a tone first needs it. Each event handed over
// gets a number; a wave is freed only once the renderer reads no wave of an
// event at or before the last one that used it.
class WaveTables {
 public:
  WaveTables(double rate, ToneShape shape);
  ~WaveTables();
  WaveTables(const WaveTables&) = delete;
  WaveTables& operator=(const WaveTables&) = delete;

  // The handing thread, before an event is handed over: its wave is there
  // afterwards (silence and a tone at or above the Nyquist frequency need none).
  // A shape given is the tone's own, else the tables'.
  void Prepare(std::uint32_t divisor) { Prepare(divisor, shape_); }
  void Prepare(std::uint32_t divisor, ToneShape shape);
  // The handing thread, as the event is handed over: the event's number (1, 2,
  // ...), which goes with it to the renderer. Waves no event in flight needs
  // are freed, beyond the few most recent.
  std::uint64_t Handed(std::uint32_t divisor) { return Handed(divisor, shape_); }
  std::uint64_t Handed(std::uint32_t divisor, ToneShape shape);
  // The handing thread: the bytes the waves built hold.
  std::size_t Bytes() const;

  // Any thread: whether the divisor's tone has a harmonic below the Nyquist
  // frequency, and so a wave.
  bool Audible(std::uint32_t divisor) const { return HarmonicsOf(divisor, shape_) > 0; }
  // The rendering thread: the wave of a prepared audible divisor's tone, or null.
  const Wave* Find(std::uint32_t divisor) const { return Find(divisor, shape_); }
  const Wave* Find(std::uint32_t divisor, ToneShape shape) const;
  // The rendering thread: from now on it reads only the waves of the event
  // numbered `handed` and of later ones.
  void ReadingFrom(std::uint64_t handed);

 private:
  int HarmonicsOf(std::uint32_t divisor, ToneShape shape) const;

  double rate_;
  ToneShape shape_;
  int most_harmonics_;
  // By harmonic count, sized when made: the renderer's view of the waves.
  std::vector<std::atomic<const Wave*>> published_;
  // The handing thread's own.
  std::vector<std::unique_ptr<Wave>> built_;
  std::vector<std::uint64_t> last_use_;  // the number of the last event whose sound may read it
  std::vector<int> live_;                // the harmonic counts built
  std::uint64_t handed_ = 0;
  int sounding_ = -1;  // the wave the last tone handed over plays, which rings on into silence
  // Set by the rendering thread: see ReadingFrom.
  std::atomic<std::uint64_t> reading_from_{0};
};

}  // namespace host

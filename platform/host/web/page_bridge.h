// What the page's C++ asks of its JavaScript (page.js): the canvas, the line
// under it, the clock of the sound and the worklet that plays it, and waiting
// for the browser's events, which Asyncify lets the program do as if it blocked.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/host/audio/tone_synth.h"

namespace host::page {

// The query of the page's address, as location.search has it.
std::string Query();

// A rectangle of the canvas's pixels.
struct CanvasRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};
// Puts the `dirty` part of `frame`, the RGBA pixels of a whole canvas of
// `width` x `height` device pixels, on the canvas (nothing once the canvas
// has another size). The page reads the frame where it lies, in the module's
// memory: nothing is copied or made for a frame.
void ShowPicture(std::span<const std::uint8_t> frame, int width, int height, CanvasRect dirty);
// The shown screen's rows first..last (0-based) were drawn anew: the text the
// screen reader is given looks at them again.
void ShownRowsChanged(int first_row, int last_row);

struct CanvasPixels {
  int width = 0;
  int height = 0;
};
// The canvas's size on the screen, in device pixels.
CanvasPixels CanvasSize();

enum class LineKind { Note, Refusal };
// The line under the canvas.
void ShowLine(const std::string& text, LineKind kind);

// Waits for the key that starts a run, or the page's sound check button,
// either of which starts the sound the first time; the sound's sample rate,
// or 0 when the page could not start it (the page then says why), or
// kNoStartYet once `ms` passed with neither (a negative `ms`: no limit).
inline constexpr int kNoStartYet = -1;
enum class Wanted { Run, SoundCheck, CheckUp };
struct Start {
  Wanted wanted = Wanted::Run;
  int rate = 0;
};
Start AwaitStart(const AudioSettings& settings, double ms);

// Returns after `ms`, or sooner when an event of the page calls Wake; a
// negative `ms` waits for an event alone.
void AwaitEvent(double ms);
void Wake();

// The time the worklet is rendering now, on the sound's clock, in seconds.
double AudioNow();
// What the sound context adds between the worklet and the output, in
// seconds: its base latency and its output latency, as the browser reports them.
double ContextLatencyS();
// A change of tone at a sample of the worklet's output.
void PostTone(double sample, std::uint32_t divisor);
// A tone from silence with its own voice: its ear, gain and phase.
void PostTone(double sample, std::uint32_t divisor, const ToneVoice& voice);

// Whether the page is out of sight now.
bool Hidden();

// What the user listens with, as they answered the page's question (kept in
// the browser); empty when they gave no answer.
std::string SetupName();
// The browser, as it names itself.
struct Browser {
  std::string name;
  std::string version;
};
Browser BrowserNamed();

// The end of a run, told to the page's test hook.
void RunEnded(int exit_code);

// The ear the page offers for the next run, chosen between runs: it starts
// as the one given, and the user's choice stands after.
void OfferEar(Ear ear);
Ear ChosenEar(Ear otherwise);
// The sound's settings for the run about to begin, the worklet set up again
// when they changed since the last.
void SetSound(const AudioSettings& settings);

// The run's record, a line of JSON, for the page to keep in the browser.
void KeepRecord(const std::string& line);

}  // namespace host::page

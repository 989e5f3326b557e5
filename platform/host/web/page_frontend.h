// The page as a frontend of the real-clock core: the canvas shows the VGA's
// picture of the screen, keys come from the browser's key events, and a
// hidden page pauses the run as Ctrl-Z does in a terminal.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

#include "platform/host/audio/tone_synth.h"
#include "platform/host/core/pc_keys.h"
#include "platform/host/real_time/real_time_core.h"
#include "platform/host/text_mode/text_mode_picture.h"
#include "platform/host/web/page_bridge.h"

namespace host {

class PageFrontend final : public RealTimeFrontend {
 public:
  // `painter` is the page's one: it knows what the canvas shows, whichever
  // frontend drew it last.
  PageFrontend(const RunClock& clock, TextModePainter& painter)
      : clock_(clock), painter_(painter) {}

  // The core the page's events go to while a run lasts; none between runs.
  void Attach(RealTimeCore* core) { core_ = core; }

  void Present(const Screen& screen) override;
  // What the canvas shows now.
  const Screen& Shown() const { return shown_; }
  void Await(machine::Nanos deadline) override;
  void Poll(RealTimeCore& core) override;
  // Between runs: the key that starts one or the sound check
  // (page::AwaitStart's), with what blinks on the screen, the DOS prompt's
  // cursor, turning meanwhile.
  page::Start AwaitStart(const AudioSettings& settings);

  // From the browser's events; `age` is how long ago the key's event happened.
  void KeyEvent(std::string_view code, Modifiers held, bool pressed, machine::Nanos age);
  void VisibilityChanged(bool hidden);

 private:
  struct KeyPress {
    PhysicalKey key;
    Modifiers held;
    bool pressed;
    machine::Nanos at;  // on the run's clock
  };
  // Draws the shown screen as it looks at the moment, sending the canvas
  // only the rows of cells the painter drew.
  void Draw(machine::Nanos at);
  // When what blinks on the shown screen next turns; never before a screen.
  machine::Nanos NextTurn() const;

  const RunClock& clock_;
  RealTimeCore* core_ = nullptr;
  std::deque<KeyPress> keys_;
  PhysicalKeyboard keyboard_;
  TextModePainter& painter_;
  Screen shown_;
  bool any_shown_ = false;
};

}  // namespace host

// The canvas, the keys and the page's visibility.
#include "platform/host/web/page_frontend.h"

#include <algorithm>

#include "platform/host/web/page_bridge.h"
#include "platform/host/web/page_keys.h"

namespace host {

namespace {

// The cursor turns every 8 frames: a screen that shows it is drawn again then.
constexpr machine::Nanos kBlinkStep = 8 * machine::kFramePeriod;

bool Blinks(const Screen& screen) { return screen.cursor_visible || screen.blink; }

}  // namespace

void PageFrontend::Present(const Screen& screen) {
  shown_ = screen;
  any_shown_ = true;
  Draw(BlinkPhaseAt(screen.at));
}

void PageFrontend::Draw(BlinkPhase phase) {
  phase_ = phase;
  page::ShowPicture(DrawTextMode(shown_, phase).rgba);
}

void PageFrontend::Await(machine::Nanos deadline) {
  if (core_ != nullptr && core_->Paused()) {
    // The run's clock is held: nothing is due until the page is seen again.
    page::AwaitEvent(-1);
    return;
  }
  machine::Nanos now = clock_.NowNs();
  if (any_shown_ && Blinks(shown_)) {
    deadline = std::min(deadline, (now / kBlinkStep + 1) * kBlinkStep);
  }
  if (deadline >= kNoDeadline) {
    page::AwaitEvent(-1);
  } else if (deadline > now) {
    page::AwaitEvent(double(deadline - now) / 1e6);
    now = clock_.NowNs();
  }
  if (any_shown_ && Blinks(shown_) && BlinkPhaseAt(now) != phase_) Draw(BlinkPhaseAt(now));
}

void PageFrontend::Poll(RealTimeCore& core) {
  while (!keys_.empty()) {
    const KeyPress press = keys_.front();
    keys_.pop_front();
    const auto input =
        press.pressed ? keyboard_.Press(press.key, press.held) : keyboard_.Release(press.key);
    if (!input) continue;
    if (input->kind == PcInput::Kind::Break) {
      core.Break();
    } else {
      core.Type(input->key);
    }
  }
}

void PageFrontend::KeyEvent(std::string_view code, Modifiers held, bool pressed) {
  const auto key = PhysicalKeyOfCode(code);
  if (!key || core_ == nullptr) return;
  keys_.push_back({*key, held, pressed});
  page::Wake();
}

void PageFrontend::VisibilityChanged(bool hidden) {
  // At once, not at the program's next wait: a hidden page's timers are
  // slowed to one a second, which would hold a tone that long.
  if (core_ != nullptr) {
    if (hidden) {
      core_->Pause();
    } else {
      core_->Resume();
    }
  }
  page::Wake();
}

}  // namespace host

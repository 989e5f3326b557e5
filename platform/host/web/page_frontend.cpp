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
  const Screen before = shown_;
  const bool had = any_shown_;
  shown_ = screen;
  any_shown_ = true;
  Draw(BlinkPhaseAt(screen.at), had ? &before : nullptr);
}

void PageFrontend::Draw(BlinkPhase phase, const Screen* before) {
  int first = 0, last = machine::kRows - 1;
  // The phase matters only to what blinks: the cursor, when shown, and
  // characters, while the adapter blinks them.
  const bool blink_turned = (shown_.cursor_visible && phase.cursor_shown != phase_.cursor_shown) ||
                            (shown_.blink && phase.characters_shown != phase_.characters_shown);
  if (before != nullptr && !blink_turned && before->palette == shown_.palette &&
      before->blink == shown_.blink && before->adapter == shown_.adapter &&
      before->cursor_visible == shown_.cursor_visible && !shown_.cursor_visible) {
    const auto row_changed = [&](int row) {
      const auto from = std::size_t(row * machine::kColumns);
      return !std::equal(shown_.cells.begin() + from,
                         shown_.cells.begin() + from + machine::kColumns,
                         before->cells.begin() + from);
    };
    while (first < machine::kRows && !row_changed(first)) ++first;
    while (last > first && !row_changed(last)) --last;
    if (first == machine::kRows) return;
  }
  phase_ = phase;
  const Picture& picture = painter_.Paint(shown_, phase);
  constexpr std::size_t kRowBytes = std::size_t(kPictureWidth) * kPictureBytesPerPixel;
  const std::size_t line_bytes = kRowBytes * kCellHeight;
  page::ShowPicture(
      std::span(picture.rgba)
          .subspan(std::size_t(first) * line_bytes, std::size_t(last - first + 1) * line_bytes),
      first * kCellHeight);
}

void PageFrontend::Await(machine::Nanos deadline) {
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
  if (any_shown_ && Blinks(shown_) && BlinkPhaseAt(now) != phase_) {
    Draw(BlinkPhaseAt(now), nullptr);
  }
}

void PageFrontend::Poll(RealTimeCore& core) {
  // A hidden page holds the program where it is, as a stopped process is
  // held: its clock stands still, and it must not go on past a wait that was
  // due as the page was hidden and play its next tone meanwhile.
  while (core.Paused()) page::AwaitEvent(-1);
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

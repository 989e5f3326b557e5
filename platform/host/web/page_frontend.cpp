// The canvas, the keys and the page's visibility.
#include "platform/host/web/page_frontend.h"

#include <algorithm>

#include "platform/host/web/page_bridge.h"
#include "platform/host/web/page_canvas.h"
#include "platform/host/web/page_keys.h"

namespace host {

void PageFrontend::Present(const Screen& screen) {
  shown_ = screen;
  any_shown_ = true;
  Draw(screen.at);
}

void PageFrontend::Draw(machine::Nanos at) {
  const Picture& picture = painter_.Paint(shown_, at);
  const CellBlock changed = painter_.Changed();
  if (changed.Empty()) return;
  constexpr std::size_t kRowBytes = std::size_t(kPictureWidth) * kPictureBytesPerPixel;
  const std::size_t line_bytes = kRowBytes * kCellHeight;
  Canvas().Show(std::span(picture.rgba)
                    .subspan(std::size_t(changed.first_row) * line_bytes,
                             std::size_t(changed.last_row - changed.first_row + 1) * line_bytes),
                changed.first_row * kCellHeight, changed.first_col * kCellWidth,
                (changed.last_col + 1) * kCellWidth);
  page::ShownRowsChanged(changed.first_row, changed.last_row);
}

void PageFrontend::Await(machine::Nanos deadline) {
  machine::Nanos now = clock_.ReadNs();
  deadline = std::min(deadline, NextTurn());
  if (deadline >= kNoDeadline) {
    page::AwaitEvent(-1);
  } else if (deadline > now) {
    page::AwaitEvent(double(deadline - now) / 1e6);
    now = clock_.ReadNs();
  }
  if (now >= NextTurn()) Draw(now);
}

page::Start PageFrontend::AwaitStart(const AudioSettings& settings) {
  for (;;) {
    const machine::Nanos turn = NextTurn();
    const machine::Nanos now = clock_.ReadNs();
    const double ms =
        turn >= kNoDeadline ? -1.0 : double(std::max<machine::Nanos>(0, turn - now)) / 1e6;
    const page::Start start = page::AwaitStart(settings, ms);
    if (start.rate != page::kNoStartYet) return start;
    Draw(clock_.ReadNs());
  }
}

machine::Nanos PageFrontend::NextTurn() const {
  return any_shown_ ? painter_.NextTurn().value_or(kNoDeadline) : kNoDeadline;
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
      core.Type(input->key, press.at);
    }
  }
}

void PageFrontend::KeyEvent(std::string_view code, Modifiers held, bool pressed,
                            machine::Nanos age) {
  const auto key = PhysicalKeyOfCode(code);
  if (!key || core_ == nullptr) return;
  // A key of a paused run, or one older than the run, counts from where the clock stands.
  const machine::Nanos now = clock_.ReadNs();
  keys_.push_back({*key, held, pressed, std::clamp<machine::Nanos>(now - age, 0, now)});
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

// The CRT status register of a VGA showing 80x25 text: 720x400 at 70.09 Hz
// from a 28.322 MHz dot clock, 900 dots a line and 449 lines a frame.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace machine {

using Nanos = std::int64_t;
inline constexpr Nanos kNanosPerMs = 1'000'000;

inline constexpr std::int64_t kDotsPerLine = 900;
inline constexpr std::int64_t kVisibleDots = 720;
inline constexpr std::int64_t kLinesPerFrame = 449;
inline constexpr std::int64_t kVisibleLines = 400;
inline constexpr std::int64_t kVerticalRetraceStart = 412;
inline constexpr std::int64_t kVerticalRetraceEnd = 414;
inline constexpr std::int64_t kDotClockHz = 28'322'000;
inline constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
inline constexpr double kLinePeriodNs = double(kDotsPerLine * kNanosPerSecond) / kDotClockHz;
// One frame, about 14.27 ms: 70.09 frames a second.
inline constexpr Nanos kFramePeriod = kDotsPerLine * kLinesPerFrame * kNanosPerSecond / kDotClockHz;

inline constexpr Byte kDisplayNotDrawing = 0x01;
inline constexpr Byte kVerticalRetrace = 0x08;

// Dots drawn since time 0, split by whole seconds so that no product
// overflows, however long the run.
constexpr std::int64_t DotsAt(Nanos now) {
  return now / kNanosPerSecond * kDotClockHz +
         now % kNanosPerSecond * kDotClockHz / kNanosPerSecond;
}

constexpr Byte CrtStatus(Nanos now) {
  const std::int64_t dots = DotsAt(now);
  const std::int64_t in_frame = dots % (kDotsPerLine * kLinesPerFrame);
  const std::int64_t line = in_frame / kDotsPerLine;
  const std::int64_t dot = in_frame % kDotsPerLine;
  Byte status = 0;
  if (line >= kVisibleLines || dot >= kVisibleDots) status |= kDisplayNotDrawing;
  if (line >= kVerticalRetraceStart && line < kVerticalRetraceEnd) status |= kVerticalRetrace;
  return status;
}

constexpr bool DisplayDrawing(Nanos now) { return (CrtStatus(now) & kDisplayNotDrawing) == 0; }

}  // namespace machine

// The sweep and its result as the program showed them on its screen, for a
// record of the run: read from the display, never from the program's variables.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/core/screen_capture.h"
#include "platform/machine/machine.h"

namespace host {

enum class SweepDirection { Rising, Falling };

// A sweep's announcement line: "Beginning Test at 1 Hz (Ending at 32000)".
struct Announcement {
  int first_hz = 0;
  int last_hz = 0;
  SweepDirection Direction() const {
    return first_hz < last_hz ? SweepDirection::Rising : SweepDirection::Falling;
  }
};

// The figures an announcement row shows; none for any other row.
std::optional<Announcement> ReadAnnouncement(std::string_view row);
// The figure a result row shows ("You ended at 4000"); none for any other row.
std::optional<int> ReadResult(std::string_view row);

struct ShownResult {
  Announcement sweep;
  machine::Nanos sweep_seen = 0;  // the first look with the announcement on screen
  int result_hz = 0;
  std::string result_line;         // the row as written, trailing blanks cut
  machine::Nanos result_seen = 0;  // the first look with the result on screen
  // The verdict's rows below the result as last seen on the program's screen,
  // trailing blanks cut; none when it gave none.
  std::vector<std::string> verdict;
};

// Looks at the display as the user saw it, until the result of a sweep has
// been shown: the result line on the row below the sweep's announcement; and
// then, while the program's screen is up, at the verdict's rows below it.
// Only lines the program wrote count: an announcement is taken when it
// appears on a row that did not show it at the look before, on the
// program's own screen (blinking off), so that the user's screen, there at
// the start and given back at the end, may hold any text.
class ResultWatch {
 public:
  // A screen as it was presented.
  void Look(const Screen& screen);
  // The virtual PC's display now, for a host that presents nothing: cheap
  // enough for every wait.
  void LookAtPc(machine::Nanos now);
  const std::optional<ShownResult>& Shown() const { return shown_; }
  // When the sweep whose result is looked for was first seen; none before.
  std::optional<machine::Nanos> SweepSeen() const {
    return sweep_ ? std::optional(sweep_seen_) : std::nullopt;
  }

 private:
  template <typename CharAt>
  void Look(machine::Nanos at, bool blink, const CharAt& char_at);

  std::array<bool, machine::kRows> announced_{};  // at the look before
  bool looked_ = false;
  std::optional<Announcement> sweep_;
  int sweep_row_ = 0;  // 0-based
  machine::Nanos sweep_seen_ = 0;
  std::optional<ShownResult> shown_;
  bool verdict_done_ = false;  // the program's screen has gone since the result
};

}  // namespace host

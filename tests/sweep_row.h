// The row a sweep shows its tone on, as a test waiting for a tone reads it.
#pragma once

#include <charconv>
#include <string>

namespace testing_window {

// Whether the row shows a tone of `hz` or one past it. A host late to wake
// catches the sweep up without presenting the screens between, so the very
// tone a test waits for may never be shown; waiting for it alone would wait
// for ever.
inline bool ShowsToneFrom(const std::string& row, int hz) {
  int shown = 0;
  const auto [end, error] = std::from_chars(row.data(), row.data() + row.size(), shown);
  return error == std::errc{} && end != row.data() + row.size() && *end == ' ' && shown >= hz;
}

}  // namespace testing_window

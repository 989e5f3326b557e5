// How far the history reads, all its files together: one fact for the reader
// and for the help that states it.
#pragma once

#include <cstddef>

namespace host {

// A record is a few hundred bytes (a check-up's a few KiB), so this is
// decades of daily runs.
inline constexpr std::size_t kLongestRecordLine = 64 * 1024;
inline constexpr std::size_t kMostRecordLines = 100'000;
inline constexpr std::size_t kMostRecordBytes = 64 * 1024 * 1024;
static_assert(kMostRecordBytes % (1024 * 1024) == 0, "the help states it in whole MiB");

}  // namespace host

// The PNG files that --screenshot names: one for each snapshot, one for the end.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host {

struct ScreenshotFile {
  std::string path;
  // The snapshot's virtual time; none for the screen the run ended with.
  std::optional<std::chrono::milliseconds> at;
};

// FILE.png is the screen at the end; the snapshot at MS ms goes to
// FILE-MS.png beside it (a name without ".png" has "-MS.png" added). One file
// for each distinct snapshot time, in order of time, then the end's.
std::vector<ScreenshotFile> ScreenshotNames(const std::string& path,
                                            std::span<const std::chrono::milliseconds> snapshots);

}  // namespace host

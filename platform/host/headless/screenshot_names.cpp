// Names of the screenshot files of a headless run.
#include "platform/host/headless/screenshot_names.h"

#include <algorithm>
#include <string_view>

namespace host {

// Builds the names from the path without its suffix: "run.png" with snapshots at 500, 200 and 500
// ms gives run-200.png, run-500.png and run.png. HeadlessFiles and WriteHostFiles each call this
// and pair files by position, so equal input must give the same order.
std::vector<ScreenshotFile> ScreenshotNames(const std::string& path,
                                            std::span<const std::chrono::milliseconds> snapshots) {
  constexpr std::string_view kSuffix = ".png";
  const bool has_suffix = path.size() > kSuffix.size() && path.ends_with(kSuffix);
  const std::string stem = has_suffix ? path.substr(0, path.size() - kSuffix.size()) : path;
  std::vector<std::chrono::milliseconds> times(snapshots.begin(), snapshots.end());
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  std::vector<ScreenshotFile> files;
  for (const std::chrono::milliseconds at : times) {
    files.push_back({stem + "-" + std::to_string(at.count()) + std::string(kSuffix), at});
  }
  files.push_back({path, std::nullopt});
  return files;
}

}  // namespace host

// Written through the output files' whole-file-or-nothing writer: the bytes
// go to a file without a name, linked under the first free name once whole,
// so a file is never replaced nor seen half written.
#include "platform/host/window/screenshot_file.h"

#include <cstring>

#include "platform/host/outputs/new_file.h"

namespace host {

namespace {

// More screenshots than this in one second are refused.
constexpr int kMostAttempts = 1000;
constexpr mode_t kScreenshotMode = 0644;

std::string Joined(const std::string& folder, const std::string& name) {
  return folder.empty() || folder == "." ? name : folder + "/" + name;
}

}  // namespace

std::string ScreenshotName(const std::tm& local, int attempt) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string name = std::string("tonalux-") + stamp;
  if (attempt > 1) name.append("-").append(std::to_string(attempt));
  return name + ".png";
}

std::variant<SavedFile, SaveFailure> SaveScreenshotFile(const std::string& folder,
                                                        const std::tm& local,
                                                        std::span<const std::uint8_t> bytes) {
  const auto written =
      WriteNewFile(folder, bytes, kScreenshotMode, kMostAttempts,
                   [&](int attempt) { return Joined(folder, ScreenshotName(local, attempt)); });
  if (const auto* path = std::get_if<std::string>(&written)) return SavedFile{*path};
  return SaveFailure{"cannot save a screenshot in '" + folder +
                     "': " + std::strerror(std::get<int>(written))};
}

}  // namespace host

// A screenshot's file: a new file in a folder, named for the moment it was
// taken, that never replaces one already there and appears whole or not at all.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <variant>

namespace host {

// tonalux-YYYYMMDD-HHMMSS.png for the first try, then with -2, -3, ... before
// the extension for the tries after it.
std::string ScreenshotName(const std::tm& local, int attempt);

// The path of the file written, or why none was.
struct SavedFile {
  std::string path;
};
struct SaveFailure {
  std::string message;
};

// Writes the bytes to the first free name for the moment in the folder.
std::variant<SavedFile, SaveFailure> SaveScreenshotFile(const std::string& folder,
                                                        const std::tm& local,
                                                        std::span<const std::uint8_t> bytes);

}  // namespace host

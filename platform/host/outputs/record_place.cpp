// The default record file's place, and its folder made when first needed.
#include "platform/host/outputs/record_place.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/host/core/messages.h"

namespace host {

namespace {

constexpr mode_t kPrivateFolder = 0700;

bool Absolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string Joined(std::string folder, std::string_view rest) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder != "/") folder += '/';
  return folder + std::string(rest);
}

}  // namespace

std::variant<std::string, NoRecordPlace> DefaultRecordFile(const char* xdg_state_home,
                                                           const char* home) {
  const std::string tail = std::string(kRecordFolder) + "/" + std::string(kRecordFile);
  if (Absolute(xdg_state_home)) return Joined(xdg_state_home, tail);
  if (Absolute(home)) return Joined(home, ".local/state/" + tail);
  return NoRecordPlace{
      home == nullptr || home[0] == '\0'
          ? "no record kept: neither XDG_STATE_HOME nor HOME is set (see --result)"
          : QuotingMessage("no record kept: HOME is not an absolute path: ", home)};
}

std::variant<std::vector<std::string>, NoRecordPlace> RecordFiles(const char* xdg_state_home,
                                                                  const char* home) {
  auto first = DefaultRecordFile(xdg_state_home, home);
  if (const auto* none = std::get_if<NoRecordPlace>(&first)) return *none;
  std::vector<std::string> files{std::get<std::string>(first)};
  if (Absolute(xdg_state_home) && Absolute(home)) {
    files.push_back(std::get<std::string>(DefaultRecordFile(nullptr, home)));
  }
  return files;
}

std::variant<std::vector<std::string>, NoRecordPlace> RecordFiles() {
  return RecordFiles(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

std::variant<std::string, NoRecordPlace> DefaultRecordFile() {
  auto files = RecordFiles();
  if (const auto* none = std::get_if<NoRecordPlace>(&files)) return *none;
  const auto& candidates = std::get<std::vector<std::string>>(files);
  for (const std::string& file : candidates) {
    std::error_code unreadable;
    if (std::filesystem::is_regular_file(file, unreadable)) return file;
  }
  return candidates.front();
}

std::variant<std::monostate, NoRecordPlace> MakeRecordFolder(const std::string& file) {
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  // From the top down, so that each folder made gets its own mode, not the umask's.
  std::filesystem::path made;
  for (const auto& part : folder) {
    made /= part;
    if (mkdir(made.c_str(), kPrivateFolder) == 0 || errno == EEXIST) {
      struct stat st {};
      if (stat(made.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return NoRecordPlace{QuotingMessage("no record kept: ", made.string(), " is not a folder")};
    }
    return NoRecordPlace{QuotingMessage("no record kept: cannot make ", made.string(),
                                        std::string(": ") + std::strerror(errno))};
  }
  return std::monostate{};
}

}  // namespace host

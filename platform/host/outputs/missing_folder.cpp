// The folder of an output that is not there, and the refusal that names it.
#include "platform/host/outputs/missing_folder.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/host/core/messages.h"
#include "platform/host/outputs/path_identity.h"

namespace host {

std::optional<std::string> MissingFolder(const std::string& path) {
  if (path.empty() || path == "-") return std::nullopt;
  const std::string folder = FolderOf(Follow(path).path);
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0 || errno != ENOENT) return std::nullopt;
  return folder;
}

std::string MissingFolderMessage(std::string_view what, const std::string& folder) {
  std::string message = "no folder ";
  message += Quoted(folder);
  message += " for ";
  message += what;
  message += ": make it first";
  return message;
}

}  // namespace host

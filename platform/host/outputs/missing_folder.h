// A file asked for in a folder that is not there: the folder named whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

// The folder a new file at the path would be made in (links followed), when
// that folder is not there.
std::optional<std::string> MissingFolder(const std::string& path);

// "no folder 'F' for OPTION: make it first": the folder whole, never cut,
// since it is what the reader has to make (the system bounds its length).
std::string MissingFolderMessage(std::string_view what, const std::string& folder);

}  // namespace host

// A new file written whole or not at all, under the first free name of a series.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>

namespace host {

// A new file in the folder, whole or not at all, that replaces none: the
// bytes go to a file without a name (or, where the file system has none, to
// a temporary the signal handlers remove), which is then linked under the
// first of the paths `path_for` gives for attempts 1, 2, ... that is free.
// Gives the path it made, or an errno value (EEXIST: every path was taken).
std::variant<std::string, int> WriteNewFile(const std::string& folder,
                                            std::span<const std::uint8_t> bytes, mode_t mode,
                                            int attempts,
                                            const std::function<std::string(int)>& path_for);

}  // namespace host

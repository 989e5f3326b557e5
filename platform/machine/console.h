// The console's own services behind the platform header, for the rest of the
// platform.
#pragma once

#include <string_view>

namespace machine {

// Writes a one-line report at the cursor and ends the program with the code.
[[noreturn]] void RunError(int code, std::string_view what);

}  // namespace machine

// The --user-screen file: the text the user's screen held before the run, as
// up to 25 lines of UTF-8, each cut to the screen's 80 columns.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace host {

// The most a user screen file may hold: 25 lines of up to 655 bytes, room
// for 80 columns of any code page 437 glyph in UTF-8 (3 bytes at most) with
// a line that runs on past the screen's edge, and far from what a stray path
// such as /dev/zero would make us hold.
inline constexpr std::size_t kUserScreenMaxBytes = 16 * 1024;

// How long the file may take to come whole: a FIFO that nobody writes, or a
// terminal, would otherwise hold the run before it starts for good.
inline constexpr std::chrono::seconds kUserScreenWait{2};

// What is wrong with the file, to follow its name in a message.
struct UserScreenProblem {
  std::string text;
};

// The file's lines in code page 437, or what is wrong with its bytes.
std::variant<std::vector<std::string>, UserScreenProblem> ParseUserScreen(std::string_view bytes);

// Reads and parses the file, reading no more than kUserScreenMaxBytes and
// one byte over; a failure comes back as a whole one-line message.
struct UserScreenError {
  std::string message;
};
std::variant<std::vector<std::string>, UserScreenError> ReadUserScreen(const std::string& path);

}  // namespace host

// Reading and parsing the user screen file.
#include "platform/host/options/user_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/host/core/cp437.h"
#include "platform/host/core/messages.h"
#include "platform/host/posix/file_descriptor.h"
#include "platform/machine/memory.h"

namespace host {

std::variant<std::vector<std::string>, UserScreenProblem> ParseUserScreen(std::string_view bytes) {
  if (bytes.size() > kUserScreenMaxBytes) {
    return UserScreenProblem{"is larger than " + std::to_string(kUserScreenMaxBytes) + " bytes"};
  }
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (lines.size() == std::size_t(machine::kRows)) {
      return UserScreenProblem{"has more than " + std::to_string(machine::kRows) + " lines"};
    }
    const std::optional<std::string> text = Cp437FromUtf8(line);
    if (!text) {
      return UserScreenProblem{"is not UTF-8 text (line " + std::to_string(lines.size() + 1) + ")"};
    }
    lines.push_back(text->substr(0, machine::kColumns));
  }
  return lines;
}

std::variant<std::vector<std::string>, UserScreenError> ReadUserScreen(const std::string& path) {
  const auto cannot_read = [&](int error) {
    return UserScreenError{"cannot read --user-screen " + Quoted(path) + ": " +
                           std::strerror(error)};
  };
  // Without a writer, opening a FIFO would wait for one for good: it is
  // opened at once, and waited on for no longer than kUserScreenWait.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.Get() < 0) return cannot_read(errno);
  const auto deadline = std::chrono::steady_clock::now() + kUserScreenWait;
  // One byte over the limit tells a file that is too large from one that fits.
  std::string bytes(kUserScreenMaxBytes + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    // A FIFO that no writer has opened yet reads as its end, so each read
    // waits until there is something to read or the writer has gone.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd pfd{file.Get(), POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&pfd, 1, int(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return cannot_read(errno);
    if (ready == 0) {
      return UserScreenError{"cannot read --user-screen " + Quoted(path) +
                             ": it did not end within " + std::to_string(kUserScreenWait.count()) +
                             " s"};
    }
    const ssize_t n = ::read(file.Get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return cannot_read(errno);
    if (n == 0) break;
    got += std::size_t(n);
  }
  bytes.resize(got);
  auto parsed = ParseUserScreen(bytes);
  if (const auto* problem = std::get_if<UserScreenProblem>(&parsed)) {
    return UserScreenError{"the user screen file " + Quoted(path) + " " + problem->text};
  }
  return std::get<std::vector<std::string>>(std::move(parsed));
}

}  // namespace host

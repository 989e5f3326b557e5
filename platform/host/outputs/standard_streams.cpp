// Standard streams closed at start, held by the null device.
#include "platform/host/outputs/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace host {

void HoldClosedStandardStreams() {
  // Standard output is left closed: a run that writes to it fails, as it should.
  constexpr std::pair<int, int> kStreams[] = {{STDIN_FILENO, O_RDONLY}, {STDERR_FILENO, O_WRONLY}};
  for (const auto& [fd, mode] : kStreams) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int null = open("/dev/null", mode);
    if (null < 0 || null == fd) continue;
    dup2(null, fd);
    close(null);
  }
}

}  // namespace host

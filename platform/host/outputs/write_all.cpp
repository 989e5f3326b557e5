// The one loop that writes everything.
#include "platform/host/outputs/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace host {

Written WriteAll(int fd, std::string_view bytes, std::optional<off_t> at) noexcept {
  Written written;
  while (written.bytes < bytes.size()) {
    const char* from = bytes.data() + written.bytes;
    const std::size_t left = bytes.size() - written.bytes;
    const ssize_t n =
        at ? pwrite(fd, from, left, *at + off_t(written.bytes)) : write(fd, from, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written.error = n < 0 ? errno : EIO;
      return written;
    }
    written.bytes += std::size_t(n);
  }
  return written;
}

}  // namespace host

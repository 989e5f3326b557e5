// The bytes go to a file without a name first (O_TMPFILE), which is then
// linked under the first free name: link fails rather than replace a file, and
// no one ever sees the file half written. Where the file system has no
// unnamed files, a named temporary takes its place.
#include "platform/host/window/screenshot_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

// More screenshots than this in one second are refused.
constexpr int kMostAttempts = 1000;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    bytes = bytes.subspan(std::size_t(n));
  }
  return true;
}

std::string Joined(const std::string& folder, const std::string& name) {
  return folder.empty() || folder == "." ? name : folder + "/" + name;
}

SaveFailure Failure(const std::string& what, int error) {
  return {"cannot save a screenshot " + what + ": " + std::strerror(error)};
}

// Links the written file under the first free name; `link` links it to a
// path and gives 0 or an errno value.
template <typename Link>
std::variant<SavedFile, SaveFailure> LinkUnderFreeName(const std::string& folder,
                                                       const std::tm& local, Link link) {
  for (int attempt = 1; attempt <= kMostAttempts; ++attempt) {
    const std::string path = Joined(folder, ScreenshotName(local, attempt));
    const int error = link(path);
    if (error == 0) return SavedFile{path};
    if (error != EEXIST) return Failure("in '" + folder + "'", error);
  }
  return Failure("in '" + folder + "'", EEXIST);
}

std::variant<SavedFile, SaveFailure> SaveThroughNamedTemporary(
    const std::string& folder, const std::tm& local, std::span<const std::uint8_t> bytes) {
  std::string temporary = Joined(folder, ".tonalux-screenshot-XXXXXX");
  const Descriptor fd(mkstemp(temporary.data()));
  if (fd.get() < 0) return Failure("in '" + folder + "'", errno);
  fchmod(fd.get(), 0644);
  auto saved =
      WriteAll(fd.get(), bytes)
          ? LinkUnderFreeName(folder, local,
                              [&](const std::string& path) {
                                return link(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
                              })
          : std::variant<SavedFile, SaveFailure>(Failure("in '" + folder + "'", errno));
  unlink(temporary.c_str());
  return saved;
}

}  // namespace

std::string ScreenshotName(const std::tm& local, int attempt) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string name = std::string("tonalux-") + stamp;
  // Appended piece by piece: g++ 12 at -O3 takes "-" + std::string for an
  // overlapping copy (-Wrestrict) and fails the packager's build.
  if (attempt > 1) name.append("-").append(std::to_string(attempt));
  return name + ".png";
}

std::variant<SavedFile, SaveFailure> SaveScreenshotFile(const std::string& folder,
                                                        const std::tm& local,
                                                        std::span<const std::uint8_t> bytes) {
  const Descriptor fd(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      return SaveThroughNamedTemporary(folder, local, bytes);
    }
    return Failure("in '" + folder + "'", errno);
  }
  if (!WriteAll(fd.get(), bytes)) return Failure("in '" + folder + "'", errno);
  const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  return LinkUnderFreeName(folder, local, [&](const std::string& path) {
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                          : errno;
  });
}

}  // namespace host

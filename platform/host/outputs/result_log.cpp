// The --result record appended without harm to the lines before it,
// whichever other run appends at the same moment.
#include "platform/host/outputs/result_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/host/core/messages.h"
#include "platform/host/core/settings.h"
#include "platform/host/outputs/missing_folder.h"
#include "platform/host/outputs/path_identity.h"
#include "platform/host/outputs/temporary_files.h"

namespace host {

namespace {

constexpr std::string_view kOption = "--result";
constexpr std::string_view kRecordProbe = "results.jsonl";
constexpr mode_t kNewFileMode = 0666;  // less the umask, as a shell's >> makes it
// How long an append waits for the others' appends, each one write long; only
// a lock of another program's kept on the file for good could outlast it.
constexpr std::chrono::milliseconds kAppendPatience{2000};

// ------------------------------------------------------------ the file

std::string Reason(int error) { return std::strerror(error); }

OpenFailure Refusal(const std::string& path, int error) {
  if (const auto folder = error == ENOENT ? MissingFolder(path) : std::nullopt) {
    return {MissingFolderMessage(kOption, *folder), OpenFailure::Cause::BadPath};
  }
  return {QuotingMessage("cannot write " + std::string(kOption) + " ", path, ": " + Reason(error)),
          OpenFailure::Cause::BadPath};
}

std::string Failure(const std::string& path, RecordAsked asked, int error) {
  if (asked == RecordAsked::StateFolder) {
    return QuotingMessage("no record kept: cannot write ", path, ": " + Reason(error));
  }
  if (path == "-")
    return "cannot write standard output (" + std::string(kOption) + "): " + Reason(error);
  return QuotingMessage("cannot write " + std::string(kOption) + " ", path, ": " + Reason(error));
}

// Whether a file can be made in the folder, tried with one that leaves nothing
// behind: access() says yes to root in /proc, where no file can be made.
// 0 or the errno value.
int TakesNewFile(const std::string& folder) {
  int fd = OpenUnnamed(folder, kNewFileMode);
  if (fd < 0 && errno != EOPNOTSUPP) return errno;
  std::string name;
  int slot = -1;
  if (fd < 0)
    fd = OpenNamedTemporary(TemporaryStem(folder + "/" + std::string(kRecordProbe)), kNewFileMode,
                            name, slot);
  if (fd < 0) return errno;
  RemoveNamedTemporary(name, slot);
  close(fd);
  return 0;
}

// A device or a FIFO, without waiting for a FIFO's reader.
int OpenSpecial(const std::string& path, const struct stat& st) {
  if (S_ISFIFO(st.st_mode)) return OpenFifoToWrite(path);
  return open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
}

// A file is opened to read too, to see how its last line ends; one this user
// may only write is taken as it ends. `created`: this open made the file.
int OpenResultFile(const std::string& path, bool& created) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return OpenSpecial(path, st);
  constexpr int kFlags = O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC;
  int fd = open(path.c_str(), O_RDWR | O_EXCL | kFlags, kNewFileMode);
  created = fd >= 0;
  if (created) return fd;
  fd = open(path.c_str(), O_RDWR | kFlags, kNewFileMode);
  if (fd >= 0 || errno != EACCES) return fd;
  return open(path.c_str(), O_WRONLY | kFlags, kNewFileMode);
}

// Tries `take` until it holds or the patience is spent.
template <typename Take>
bool TakeWithin(std::chrono::milliseconds patience, Take take) {
  constexpr std::chrono::milliseconds kRetry{10};
  for (auto waited = std::chrono::milliseconds(0);; waited += kRetry) {
    if (take()) return true;
    if (errno == EINTR) continue;
    if ((errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES) || waited >= patience) {
      return false;
    }
    const timespec pause{0, std::chrono::nanoseconds(kRetry).count()};
    nanosleep(&pause, nullptr);
  }
}

// For as long as it lives: the advisory lock other programs see (flock), if
// it can be had within the patience, since one kept for good must not hang
// the run's end; and a record lock of the whole file, which only appends
// take and each holds for one write, so that two runs that both gave up on
// the first still do not both end the last line.
class Locked {
 public:
  Locked(int fd, std::chrono::milliseconds patience) : fd_(fd) {
    flocked_ = TakeWithin(patience, [this] { return flock(fd_, LOCK_EX | LOCK_NB) == 0; });
    recorded_ = TakeWithin(kAppendPatience, [this] {
      struct flock whole {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      return fcntl(fd_, F_OFD_SETLK, &whole) == 0;
    });
  }
  ~Locked() {
    if (recorded_) {
      struct flock whole {};
      whole.l_type = F_UNLCK;
      whole.l_whence = SEEK_SET;
      fcntl(fd_, F_OFD_SETLK, &whole);
    }
    if (flocked_) flock(fd_, LOCK_UN);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  int fd_;
  bool flocked_ = false;
  bool recorded_ = false;
};

// Whether the file's last byte is there and does not end a line.
bool NeedsLineEnd(int fd, off_t size) {
  if (size <= 0) return false;
  char last = '\n';
  return pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

// Writes the bytes in one call; a regular file that took only part of them
// is cut back to the size it had.
int WriteWhole(int fd, std::string_view bytes, std::optional<off_t> size_before) {
  ssize_t n = 0;
  do {
    n = write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n == ssize_t(bytes.size())) return 0;
  const int error = n < 0 ? errno : ENOSPC;
  if (n > 0 && size_before && ftruncate(fd, *size_before) != 0) return errno;
  return error;
}

}  // namespace

std::variant<ResultLog, OpenFailure> ResultLog::Check(const std::string& path, RecordAsked asked) {
  if (path == "-") {
    if (fcntl(STDOUT_FILENO, F_GETFL) < 0) {
      return OpenFailure{"cannot write standard output: it is closed",
                         OpenFailure::Cause::CannotWrite};
    }
    return ResultLog(path, asked);
  }
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Refusal(path, EISDIR);
    if (S_ISREG(st.st_mode)) {
      if (access(path.c_str(), W_OK) != 0) return Refusal(path, errno);
      return ResultLog(path, asked);
    }
    // A device or a FIFO: held open until the line is written, since a
    // FIFO's reader that saw it closed would have gone by then.
    const int fd = OpenSpecial(path, st);
    if (fd < 0 && errno == ENXIO) {
      return OpenFailure{QuotingMessage("no one reads the FIFO ", path, " for --result"),
                         OpenFailure::Cause::CannotWrite};
    }
    if (fd < 0) return Refusal(path, errno);
    return ResultLog(path, asked, fd);
  }
  if (errno != ENOENT) return Refusal(path, errno);
  // Not there yet: it is made at the end, in a folder that must take it,
  // which for a link to a file not yet there is the folder of that file.
  std::string folder = std::filesystem::path(FollowLinks(path)).parent_path().string();
  if (folder.empty()) folder = ".";
  if (stat(folder.c_str(), &st) != 0) return Refusal(path, errno);
  if (!S_ISDIR(st.st_mode)) return Refusal(path, ENOTDIR);
  if (access(folder.c_str(), W_OK | X_OK) != 0) return Refusal(path, errno);
  // A folder that is there but takes no file says ENOENT too, as /proc does.
  if (const int error = TakesNewFile(folder)) {
    if (error != ENOENT) return Refusal(path, error);
    return OpenFailure{QuotingMessage("cannot write " + std::string(kOption) + " ", path,
                                      ": its folder takes no new file"),
                       OpenFailure::Cause::BadPath};
  }
  return ResultLog(path, asked);
}

std::optional<std::string> ResultLog::Append(std::string_view line,
                                             std::chrono::milliseconds patience) const {
  if (path_ == "-" || special_fd_.Get() >= 0) {
    const int fd = special_fd_.Get() >= 0 ? special_fd_.Get() : STDOUT_FILENO;
    if (const int error = WriteWhole(fd, line, std::nullopt)) return Failure(path_, asked_, error);
    return std::nullopt;
  }
  bool created = false;
  const int fd = OpenResultFile(path_, created);
  if (fd < 0) return Failure(path_, asked_, errno);
  int error = 0;
  {
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::optional<Locked> lock;
    if (regular) lock.emplace(fd, patience);
    // Measured under the lock: another run's line may have just gone in.
    std::optional<off_t> size;
    if (regular && fstat(fd, &st) == 0) size = st.st_size;
    std::string bytes;
    if (size && NeedsLineEnd(fd, *size)) bytes += '\n';
    bytes += line;
    error = WriteWhole(fd, bytes, size);
    // A file this append made and could not write to is no record: none is left.
    if (error != 0 && created && size == off_t(0)) unlink(path_.c_str());
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return Failure(path_, asked_, error);
  return std::nullopt;
}

}  // namespace host

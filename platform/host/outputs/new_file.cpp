// Output files: identities, temporary files renamed into place, logs written in place.
#include "platform/host/outputs/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <utility>

#include "platform/host/core/messages.h"
#include "platform/host/outputs/write_all.h"
#include "platform/host/signals/signal_steps.h"

namespace host {

namespace {

// As the kernel allows in resolving one path.
constexpr int kMaxLinkHops = 40;
constexpr mode_t kNewFileMode = 0666;  // less the umask, as a shell's > makes it
// Tries at a fresh temporary name before giving up.
constexpr int kNameAttempts = 100;
// What a temporary file's name adds to its target's: ".", ".tonalux-", the
// process id, "-" and a count.
constexpr std::size_t kTemporaryNameExtra = 32;

std::string Folder(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

std::string Name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// The path with its symbolic links followed, so that a link to a file not yet
// there names the file it would make; a descriptor of this process's own
// (/dev/stdout, /proc/self/fd/N) ends the walk as that descriptor.
struct Followed {
  std::string path;
  std::optional<int> own_fd;
};

std::optional<int> OwnDescriptor(const std::string& path) {
  for (const std::string_view prefix : {"/proc/self/fd/", "/dev/fd/"}) {
    if (path.rfind(prefix, 0) != 0) continue;
    int fd = -1;
    const char* first = path.data() + prefix.size();
    const char* last = path.data() + path.size();
    const auto [stop, error] = std::from_chars(first, last, fd);
    if (error == std::errc() && stop == last && first != last) return fd;
  }
  return std::nullopt;
}

Followed Follow(const std::string& path) {
  Followed followed{path, std::nullopt};
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    if (const auto fd = OwnDescriptor(followed.path)) {
      followed.own_fd = fd;
      return followed;
    }
    struct stat link {};
    if (lstat(followed.path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return followed;
    char target[PATH_MAX];
    const ssize_t n = readlink(followed.path.c_str(), target, sizeof target);
    if (n <= 0 || std::size_t(n) >= sizeof target) return followed;
    const std::string to(target, std::size_t(n));
    followed.path = to.front() == '/' ? to : Folder(followed.path) + "/" + to;
  }
  return followed;
}

std::string Reason(int error) { return std::strerror(error); }

// The start of the target's temporary names, its own name cut so that the
// temporary's still fits where the target's does.
std::string TemporaryStem(const std::string& target) {
  return Folder(target) + "/." + Name(target).substr(0, NAME_MAX - kTemporaryNameExtra) +
         ".tonalux-" + std::to_string(getpid()) + "-";
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A new file in the folder that has no name, so that however the process
// ends it leaves nothing; -1 with errno EOPNOTSUPP where the file system
// cannot make one (EISDIR or EINVAL from older kernels) or where it could not
// be named later, as it is through /proc.
int OpenUnnamed(const std::string& folder, mode_t mode) {
  const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == EISDIR || errno == EINVAL) errno = EOPNOTSUPP;
    return -1;
  }
  if (access(DescriptorPath(fd).c_str(), F_OK) != 0) {
    close(fd);
    errno = EOPNOTSUPP;
    return -1;
  }
  return fd;
}

std::atomic<unsigned> temporaries_made{0};

// The temporary files in fixed slots, so that a signal handler reads them
// without a lock or an allocation. A path is whole before its slot is marked.
constexpr int kTemporarySlots = 8;
char temporary_paths[kTemporarySlots][PATH_MAX];
std::atomic<bool> temporary_used[kTemporarySlots];
// Signals are held while a temporary name is made and noted, or forgotten and
// removed, so that the handlers never miss a name that is there nor remove
// one that is not the process's own.

int KeepForSignals(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int slot = 0; slot < kTemporarySlots; ++slot) {
    if (temporary_used[slot].load()) continue;
    std::memcpy(temporary_paths[slot], path.c_str(), path.size() + 1);
    temporary_used[slot].store(true);
    return slot;
  }
  return -1;
}

// Makes a named temporary file from the stem (which no other file may have);
// the name is noted for the handlers as it is made. Gives the descriptor, or
// -1 with errno set.
int OpenNamedTemporary(const std::string& stem, mode_t mode, std::string& name, int& slot) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    // Only a name it made is the file's to remove.
    std::string tried = stem + std::to_string(temporaries_made++);
    int fd = -1, error = 0;
    {
      const SignalsHeld held;
      fd = open(tried.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      error = errno;
      if (fd >= 0) {
        name = std::move(tried);
        slot = KeepForSignals(name);
      }
    }
    if (fd >= 0) return fd;
    if (error != EEXIST) {
      errno = error;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

// Removes a temporary's name, if it has one, and the handlers' note of it.
void RemoveNamedTemporary(std::string& name, int& slot) {
  const SignalsHeld held;
  if (!name.empty()) unlink(name.c_str());
  name.clear();
  if (slot >= 0) temporary_used[slot].store(false);
  slot = -1;
}

// Gives the file a descriptor holds a name it did not have (it may have
// none); never replaces a file. 0 or the errno value.
int LinkDescriptor(int fd, const std::string& path) {
  if (linkat(AT_FDCWD, DescriptorPath(fd).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return 0;
  if (errno != ENOENT) return errno;
  // Without /proc, where the process may name a descriptor directly.
  return linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

}  // namespace

std::string FollowLinks(const std::string& path) { return Follow(path).path; }

int OpenFifoToWrite(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

void RemoveTemporariesFromSignal() noexcept {
  for (int slot = 0; slot < kTemporarySlots; ++slot) {
    if (temporary_used[slot].load()) unlink(temporary_paths[slot]);
  }
}

std::variant<FileIdentity, std::string> IdentityOf(const std::string& path) {
  struct stat st {};
  if (path == "-") {
    if (fstat(STDOUT_FILENO, &st) != 0) return "standard output is closed";
    return FileIdentity{st.st_dev, st.st_ino, {}};
  }
  // An empty path names no file, though a temporary beside it would open.
  if (path.empty()) return Reason(ENOENT);
  // Closed, its number goes to the next file opened: another output's.
  if (NamesClosedDescriptor(path)) return Reason(EBADF);
  if (stat(path.c_str(), &st) == 0) return FileIdentity{st.st_dev, st.st_ino, {}};
  if (errno != ENOENT) return Reason(errno);
  const std::string target = Follow(path).path;
  const std::string folder = Folder(target);
  if (stat(folder.c_str(), &st) != 0) return Reason(errno);
  if (!S_ISDIR(st.st_mode)) return Reason(ENOTDIR);
  return FileIdentity{st.st_dev, st.st_ino, Name(target)};
}

bool NamesClosedDescriptor(const std::string& path) {
  const std::optional<int> fd = path == "-" ? STDOUT_FILENO : Follow(path).own_fd;
  return fd && fcntl(*fd, F_GETFD) < 0;
}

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

bool IsNullDevice(const FileIdentity& identity) {
  struct stat null {};
  return identity.name.empty() && stat("/dev/null", &null) == 0 && identity.device == null.st_dev &&
         identity.inode == null.st_ino;
}

OutputFile::OutputFile(Kind kind, std::string_view option, std::string path)
    : kind_(kind), option_(option), path_(std::move(path)) {}

std::variant<OutputFile, OpenFailure> OutputFile::Open(std::string_view option,
                                                       const std::string& path, Delivery delivery) {
  const auto refusal = [&](int error) {
    return OpenFailure{
        QuotingMessage("cannot write " + std::string(option) + " ", path, ": " + Reason(error)),
        OpenFailure::Cause::BadPath};
  };
  if (path == "-") {
    OutputFile file(Kind::StandardOutput, option, path);
    if (fcntl(STDOUT_FILENO, F_GETFL) < 0) {
      return OpenFailure{"cannot write standard output: it is closed",
                         OpenFailure::Cause::CannotWrite};
    }
    file.fd_ = STDOUT_FILENO;
    return file;
  }
  const Followed followed = Follow(path);
  if (followed.own_fd) {
    OutputFile file(Kind::Direct, option, path);
    file.fd_ = fcntl(*followed.own_fd, F_DUPFD_CLOEXEC, 0);
    if (file.fd_ < 0) return refusal(errno);
    return file;
  }
  struct stat st {};
  const bool exists = stat(followed.path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return refusal(EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    OutputFile file(Kind::Direct, option, path);
    const bool fifo = S_ISFIFO(st.st_mode);
    file.fd_ = fifo ? OpenFifoToWrite(followed.path)
                    : open(followed.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (file.fd_ < 0 && fifo && errno == ENXIO) {
      return OpenFailure{
          QuotingMessage("no one reads the FIFO ", path, " for " + std::string(option)),
          OpenFailure::Cause::CannotWrite};
    }
    if (file.fd_ < 0) return refusal(errno);
    return file;
  }
  if (delivery == Delivery::AsItGoes) {
    OutputFile file(Kind::InPlace, option, path);
    file.target_ = followed.path;
    // Made only when not there, so that a refused run can take it away again.
    file.fd_ =
        exists ? open(file.target_.c_str(), O_WRONLY | O_CLOEXEC)
               : open(file.target_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (file.fd_ < 0) return refusal(errno);
    file.created_ = !exists;
    return file;
  }
  // The file itself must be writable, though only its folder is asked to rename.
  if (exists && access(followed.path.c_str(), W_OK) != 0) return refusal(errno);
  OutputFile file(Kind::Temporary, option, path);
  file.target_ = followed.path;
  file.fd_ = OpenUnnamed(Folder(file.target_), kNewFileMode);
  file.unnamed_ = file.fd_ >= 0;
  if (file.fd_ < 0 && errno != EOPNOTSUPP) return refusal(errno);
  // Where it cannot be unnamed, a named one, which only SIGKILL leaves behind.
  if (file.fd_ < 0) {
    file.fd_ =
        OpenNamedTemporary(TemporaryStem(file.target_), kNewFileMode, file.temp_, file.slot_);
    if (file.fd_ < 0) return refusal(errno);
  }
  // A file replaced keeps its permissions.
  if (exists) fchmod(file.fd_, st.st_mode & 07777);
  return file;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : kind_(other.kind_),
      option_(std::move(other.option_)),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      slot_(std::exchange(other.slot_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      unnamed_(other.unnamed_),
      created_(std::exchange(other.created_, false)),
      begun_(other.begun_),
      finished_(std::exchange(other.finished_, true)),
      written_(other.written_),
      rewrite_base_(other.rewrite_base_),
      rewrite_checked_(other.rewrite_checked_),
      error_(other.error_) {}

OutputFile::~OutputFile() {
  if (finished_) return;
  Close();
  if (kind_ == Kind::Temporary) RemoveTemporary();
  if (kind_ == Kind::InPlace && created_ && !begun_) unlink(target_.c_str());
}

void OutputFile::Close() {
  if (fd_ >= 0 && kind_ != Kind::StandardOutput && close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
}

// Removed, or renamed away: either way no longer the handlers' to remove.
void OutputFile::RemoveTemporary() { RemoveNamedTemporary(temp_, slot_); }

// Gives the unnamed temporary file a fresh name beside its target; 0 or the
// errno value.
int OutputFile::NameTemporary() {
  const std::string stem = TemporaryStem(target_);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temp_ = stem + std::to_string(temporaries_made++);
    int error = 0;
    {
      // The name and the handlers' note of it come together: no moment of it
      // is left uncovered, and a name another file already has is never noted.
      const SignalsHeld held;
      error = LinkDescriptor(fd_, temp_);
      if (error == 0) {
        slot_ = KeepForSignals(temp_);
        return 0;
      }
    }
    temp_.clear();
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

void OutputFile::PutInPlace() {
  if (unnamed_) {
    if (const int error = NameTemporary(); error != 0) {
      Fail(error);
      return;
    }
  }
  if (rename(temp_.c_str(), target_.c_str()) != 0) {
    Fail(errno);
    return;
  }
  temp_.clear();  // renamed away, nothing left to remove
}

void OutputFile::Begin() {
  begun_ = true;
  if (kind_ == Kind::InPlace && ftruncate(fd_, 0) != 0) Fail(errno);
  written_ = 0;
}

bool OutputFile::Write(std::string_view bytes) {
  if (error_ != 0) return false;
  const off_t start = written_;
  const Written written = WriteAll(fd_, bytes);
  written_ += off_t(written.bytes);
  if (written.error != 0) {
    Fail(written.error);
    // A log keeps only whole rows: the part of one a full disk took is cut off.
    if (kind_ == Kind::InPlace && ftruncate(fd_, start) == 0) written_ = start;
  }
  return error_ == 0;
}

bool OutputFile::CanRewrite() {
  if (rewrite_checked_) return rewrite_base_.has_value();
  rewrite_checked_ = true;
  struct stat st {};
  const int flags = fcntl(fd_, F_GETFL);
  // Written to the end whatever the offset asked: Linux's pwrite on O_APPEND.
  if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      (flags & O_APPEND) != 0) {
    return false;
  }
  const off_t at = lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return false;
  rewrite_base_ = at - written_;
  return true;
}

bool OutputFile::Rewrite(off_t offset, std::string_view bytes) {
  if (error_ != 0) return false;
  if (!CanRewrite()) {
    Fail(ESPIPE);
    return false;
  }
  if (const Written written = WriteAll(fd_, bytes, *rewrite_base_ + offset); written.error != 0) {
    Fail(written.error);
    return false;
  }
  return true;
}

void OutputFile::Fail(int error) {
  if (error_ == 0) error_ = error;
}

bool OutputFile::Finish() {
  if (finished_) return error_ == 0;
  if (kind_ == Kind::Temporary && error_ == 0 && fsync(fd_) != 0 && errno != EINVAL) Fail(errno);
  // An unnamed file is named through its descriptor, and renamed over the
  // target at once: it has a name of its own only between those two calls.
  if (unnamed_ && error_ == 0) PutInPlace();
  Close();
  if (kind_ == Kind::Temporary && !unnamed_ && error_ == 0) PutInPlace();
  finished_ = true;
  if (kind_ == Kind::Temporary) RemoveTemporary();
  return error_ == 0;
}

std::variant<std::string, int> WriteNewFile(const std::string& folder,
                                            std::span<const std::uint8_t> bytes, mode_t mode,
                                            int attempts,
                                            const std::function<std::string(int)>& path_for) {
  std::string temp;
  int slot = -1;
  int fd = OpenUnnamed(folder, mode);
  if (fd < 0 && errno != EOPNOTSUPP) return errno;
  if (fd < 0) fd = OpenNamedTemporary(TemporaryStem(path_for(1)), mode, temp, slot);
  if (fd < 0) return errno;
  // However it ends, the descriptor closes and the temporary's name goes.
  struct Temporary {
    int fd;
    std::string& name;
    int& slot;
    ~Temporary() {
      close(fd);
      RemoveNamedTemporary(name, slot);
    }
  } const held{fd, temp, slot};
  const Written written =
      WriteAll(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (written.error != 0) return written.error;
  if (fsync(fd) != 0 && errno != EINVAL) return errno;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    std::string path = path_for(attempt);
    const int error = temp.empty() ? LinkDescriptor(fd, path)
                                   : (link(temp.c_str(), path.c_str()) == 0 ? 0 : errno);
    if (error == 0) return path;
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

std::string OutputFile::Failure() const {
  if (kind_ == Kind::StandardOutput) {
    return "cannot write standard output (" + option_ + "): " + Reason(error_);
  }
  return QuotingMessage("cannot write " + option_ + " ", path_, ": " + Reason(error_));
}

}  // namespace host

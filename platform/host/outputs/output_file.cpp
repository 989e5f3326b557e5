// Output files: temporary files renamed into place, logs written in place.
#include "platform/host/outputs/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/host/core/messages.h"
#include "platform/host/outputs/missing_folder.h"
#include "platform/host/outputs/path_identity.h"
#include "platform/host/outputs/temporary_files.h"
#include "platform/host/outputs/write_all.h"

namespace host {

namespace {

constexpr mode_t kNewFileMode = 0666;  // less the umask, as a shell's > makes it

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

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

OutputFile::OutputFile(Kind kind, std::string_view option, std::string path)
    : kind_(kind), option_(option), path_(std::move(path)) {}

std::variant<OutputFile, OpenFailure> OutputFile::Open(std::string_view option,
                                                       const std::string& path, Delivery delivery) {
  const auto refusal = [&](int error) {
    if (const auto folder = error == ENOENT ? MissingFolder(path) : std::nullopt) {
      return OpenFailure{MissingFolderMessage(option, *folder), OpenFailure::Cause::BadPath};
    }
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
  file.fd_ = OpenUnnamed(FolderOf(file.target_), kNewFileMode);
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
  // A file the run made and could not write even a header to is no output.
  if (kind_ == Kind::InPlace && created_ && (!begun_ || written_ == 0)) unlink(target_.c_str());
}

void OutputFile::Close() {
  if (fd_ >= 0 && kind_ != Kind::StandardOutput && close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
}

// Removed, or renamed away: either way no longer the handlers' to remove.
void OutputFile::RemoveTemporary() { RemoveNamedTemporary(temp_, slot_); }

// Gives the unnamed temporary file a fresh name beside its target; 0 or the
// errno value.
int OutputFile::NameTemporary() { return NameUnnamed(fd_, target_, temp_, slot_); }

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

std::string OutputFile::Failure() const {
  if (kind_ == Kind::StandardOutput) {
    return "cannot write standard output (" + option_ + "): " + Reason(error_);
  }
  return QuotingMessage("cannot write " + option_ + " ", path_, ": " + Reason(error_));
}

}  // namespace host

// An open file descriptor of the process's own, closed when it goes: one
// owner, moved but never copied, so that no path leaks it or closes it twice.
#pragma once

#include <unistd.h>

#include <utility>

namespace host {

class FileDescriptor {
 public:
  // Takes `fd` over; a negative one (a failed open) holds nothing.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  // The descriptor, still owned here; negative when none is held.
  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace host

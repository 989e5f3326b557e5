// The temporary files of outputs not yet in place, and the registry the
// signal handlers remove them from.
#include "platform/host/outputs/temporary_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/host/outputs/path_identity.h"
#include "platform/host/signals/signal_steps.h"

namespace host {

namespace {

// Tries at a fresh temporary name before giving up.
constexpr int kNameAttempts = 100;
// What a temporary file's name adds to its target's: ".", ".tonalux-", the
// process id, "-" and a count.
constexpr std::size_t kTemporaryNameExtra = 32;

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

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

}  // namespace

int OpenUnnamed(const std::string& folder, mode_t mode) {
  const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) {
    // Older kernels answer EISDIR or EINVAL.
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

std::string TemporaryStem(const std::string& target) {
  return FolderOf(target) + "/." + NameOf(target).substr(0, NAME_MAX - kTemporaryNameExtra) +
         ".tonalux-" + std::to_string(getpid()) + "-";
}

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

int NameUnnamed(int fd, const std::string& target, std::string& name, int& slot) {
  const std::string stem = TemporaryStem(target);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = stem + std::to_string(temporaries_made++);
    int error = 0;
    {
      // The name and the handlers' note of it come together: no moment of it
      // is left uncovered, and a name another file already has is never noted.
      const SignalsHeld held;
      error = LinkDescriptor(fd, name);
      if (error == 0) {
        slot = KeepForSignals(name);
        return 0;
      }
    }
    name.clear();
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

void RemoveNamedTemporary(std::string& name, int& slot) {
  const SignalsHeld held;
  if (!name.empty()) unlink(name.c_str());
  name.clear();
  if (slot >= 0) temporary_used[slot].store(false);
  slot = -1;
}

int LinkDescriptor(int fd, const std::string& path) {
  if (linkat(AT_FDCWD, DescriptorPath(fd).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return 0;
  if (errno != ENOENT) return errno;
  // Without /proc, where the process may name a descriptor directly.
  return linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

void RemoveTemporariesFromSignal() noexcept {
  for (int slot = 0; slot < kTemporarySlots; ++slot) {
    if (temporary_used[slot].load()) unlink(temporary_paths[slot]);
  }
}

}  // namespace host

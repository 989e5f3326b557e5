// Path identity: links followed, own descriptors recognised, files told apart.
#include "platform/host/outputs/path_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace host {

namespace {

// As the kernel allows in resolving one path.
constexpr int kMaxLinkHops = 40;

// The whole rest of the path must be a number: /dev/fd/1 gives 1, while /dev/fd/1x stops short of
// the end and gives nothing.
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

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

std::string FolderOf(const std::string& path) {
  // A bare name has no parent, so "out.wav" gives "." and "/out.wav" gives "/".
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

std::string NameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

Followed Follow(const std::string& path) {
  Followed followed{path, std::nullopt};
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    // Asked before the link is read: /proc/self/fd/1 is itself a link, and for a pipe its text is
    // no path that could be opened. /dev/stdout thus ends here with descriptor 1 on Linux.
    if (const auto fd = OwnDescriptor(followed.path)) {
      followed.own_fd = fd;
      return followed;
    }
    struct stat link {};
    if (lstat(followed.path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return followed;
    char target[PATH_MAX];
    const ssize_t n = readlink(followed.path.c_str(), target, sizeof target);
    // readlink does not report a cut: a full buffer may hold only part of the target, so the link
    // is left unfollowed.
    if (n <= 0 || std::size_t(n) >= sizeof target) return followed;
    const std::string to(target, std::size_t(n));
    // A relative target starts from the link's own folder: logs/now pointing to a.txt becomes
    // logs/a.txt.
    followed.path = to.front() == '/' ? to : FolderOf(followed.path) + "/" + to;
  }
  return followed;
}

std::string FollowLinks(const std::string& path) { return Follow(path).path; }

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
  // A file not made yet is known by its folder's device and inode and its own name. A dangling
  // link is followed first, so it matches the file it would create.
  const std::string target = Follow(path).path;
  const std::string folder = FolderOf(target);
  if (stat(folder.c_str(), &st) != 0) return Reason(errno);
  if (!S_ISDIR(st.st_mode)) return Reason(ENOTDIR);
  return FileIdentity{st.st_dev, st.st_ino, NameOf(target)};
}

bool NamesClosedDescriptor(const std::string& path) {
  // Follow finds a closed descriptor too, as it goes by the path's text; fcntl then tells whether
  // it is open.
  const std::optional<int> fd = path == "-" ? STDOUT_FILENO : Follow(path).own_fd;
  return fd && fcntl(*fd, F_GETFD) < 0;
}

bool IsNullDevice(const FileIdentity& identity) {
  struct stat null {};
  // A name means the inode is a folder's, of a file still to be made, so it cannot be the device.
  return identity.name.empty() && stat("/dev/null", &null) == 0 && identity.device == null.st_dev &&
         identity.inode == null.st_ino;
}

}  // namespace host

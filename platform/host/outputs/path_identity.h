// Who a path names, through symbolic and hard links and this process's own
// descriptors, so that two names of one file can be told apart.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <variant>

namespace host {

// Who a file is: one that is there by its device and inode, one that is not
// there yet by its folder's device and inode and its name.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // empty for a file that is there
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file a path names, through symbolic and hard links
// ("-": standard output); when it has none, why not (its folder is missing).
std::variant<FileIdentity, std::string> IdentityOf(const std::string& path);

// The path with its symbolic links followed, so that a link to a file not yet
// there names the file it would make; a descriptor of this process's own
// (/dev/stdout, /proc/self/fd/N) ends the walk as that descriptor.
struct Followed {
  std::string path;
  std::optional<int> own_fd;
};
Followed Follow(const std::string& path);

// The path with its symbolic links followed: a link to a file not yet there
// names the file that writing through it would make.
std::string FollowLinks(const std::string& path);

// Whether the path names a descriptor of this process's own ("-",
// /dev/stdout, /proc/self/fd/N) that is not open: a write that fails.
bool NamesClosedDescriptor(const std::string& path);

// The null device: any number of outputs may be thrown away there.
bool IsNullDevice(const FileIdentity& identity);

// The folder a path is in ("." for a bare name) and its last name.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

}  // namespace host

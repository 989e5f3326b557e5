// Temporary files beside the files they become: unnamed where the file
// system allows, else named and noted in a registry that the signal handlers
// read without a lock or an allocation, so that no ending leaves one behind.
#pragma once

#include <sys/types.h>

#include <string>

namespace host {

// A new file in the folder that has no name, so that however the process
// ends it leaves nothing; -1 with errno EOPNOTSUPP where the file system
// cannot make one or where it could not be named later, as it is through /proc.
int OpenUnnamed(const std::string& folder, mode_t mode);

// The start of the target's temporary names, its own name cut so that the
// temporary's still fits where the target's does.
std::string TemporaryStem(const std::string& target);

// Makes a named temporary file from the stem (which no other file may have);
// the name is noted for the handlers as it is made. Gives the descriptor, or
// -1 with errno set.
int OpenNamedTemporary(const std::string& stem, mode_t mode, std::string& name, int& slot);

// Gives the unnamed file a descriptor holds a fresh temporary name beside
// `target`, noted for the handlers together; 0 or the errno value.
int NameUnnamed(int fd, const std::string& target, std::string& name, int& slot);

// Removes a temporary's name, if it has one, and the handlers' note of it.
void RemoveNamedTemporary(std::string& name, int& slot);

// Gives the file a descriptor holds a name it did not have (it may have
// none); never replaces a file. 0 or the errno value.
int LinkDescriptor(int fd, const std::string& path);

// Removes the temporary files of outputs not yet finished: a step of the
// give-back stack, async-signal-safe.
void RemoveTemporariesFromSignal() noexcept;

}  // namespace host

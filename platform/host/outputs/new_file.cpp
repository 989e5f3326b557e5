// A new file, whole or not at all, that replaces none.
#include "platform/host/outputs/new_file.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/host/outputs/temporary_files.h"
#include "platform/host/outputs/write_all.h"

namespace host {

// Writes and syncs the bytes under no final name first, then tries path_for(1), path_for(2) and so
// on. link fails with EEXIST where rename would replace, so finding a name free and taking it are
// one step. `temp` stays empty for an unnamed file, which later picks how it is linked.
std::variant<std::string, int> WriteNewFile(const std::string& folder,
                                            std::span<const std::uint8_t> bytes, mode_t mode,
                                            int attempts,
                                            const std::function<std::string(int)>& path_for) {
  std::string temp;
  int slot = -1;
  int fd = OpenUnnamed(folder, mode);
  // Only EOPNOTSUPP leads on to a named temporary; another error, such as a missing folder, ends
  // the call here.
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
  // The errno value is copied into the result before `held` is destroyed, so its close cannot
  // change it.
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

}  // namespace host

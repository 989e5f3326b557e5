// Every test process gets a state folder of its own, so that the runs it
// starts keep their records there, never in the user's ~/.local/state, and
// tests side by side never share one.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class OwnStateFolder {
 public:
  OwnStateFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/tonalux_state_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    setenv("XDG_STATE_HOME", path_.c_str(), 1);
    owner_ = getpid();
  }
  ~OwnStateFolder() {
    // A forked child that ends through exit() leaves the folder to its parent.
    if (path_.empty() || getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  OwnStateFolder(const OwnStateFolder&) = delete;
  OwnStateFolder& operator=(const OwnStateFolder&) = delete;

 private:
  std::string path_;
  pid_t owner_ = -1;
};

const OwnStateFolder own_state_folder;

}  // namespace

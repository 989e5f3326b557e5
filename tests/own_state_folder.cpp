// Every test process gets a state folder and a home of its own, so that the
// runs it starts keep and read their records there, never in the user's
// ~/.local/state (where an unusable state folder falls back to), and tests side
// by side never share one.
#include <sys/stat.h>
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
    const std::string home = path_ + "/home";
    if (mkdir(home.c_str(), 0700) == 0) setenv("HOME", home.c_str(), 1);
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

// Starting a private sound server, waiting for it on what it makes (its
// sockets, its frames), never on the time, and reading what its sink played.
#include "tests/sound_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// Runs a private PulseAudio or PipeWire server with a null sink named speakers, and records what
// that sink plays. SoundServer's constructor does the whole start: it launches the processes in an
// environment cut off from the user's sound settings, waits for their sockets through inotify,
// then asks pactl until the sink is the default. Recording takes its rate, folder and environment
// from such a server, and has parec append the sink's monitor to a file that its other methods
// read. The functions at the end measure those samples, held as interleaved stereo floats.
extern char** environ;

namespace testing_sound {

namespace {

// However long a server takes to come up or a recording to come through on a
// loaded machine: a bound on waiting, not a measure of anything.
constexpr std::chrono::seconds kPatience{30};

bool OnPath(const std::string& program) { return !testing_process::PathOf(program).empty(); }

// Waits for the next notice on the inotify descriptor and takes every one
// waiting; false once the deadline has passed.
bool AwaitNotice(int notify, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // The cast drops fractions, so less than a millisecond left counts as passed.
  if (left.count() <= 0) return false;
  pollfd pfd{notify, POLLIN, 0};
  // A poll that times out or is interrupted still leads to true: the caller looks at its condition
  // once more, and the deadline is judged on the next call.
  if (poll(&pfd, 1, int(left.count())) > 0) {
    char events[4096];
    // Ends when the queue is empty, because the descriptor is non-blocking; on a blocking one this
    // read would hang. Many notices are so answered by one look.
    while (read(notify, events, sizeof events) > 0) {
    }
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat st {};
  // Any failure of stat, such as a missing folder on the way, counts as not there.
  return stat(path.c_str(), &st) == 0;
}

// Waits, on the file system's own notices, until the path exists: each notice
// in the deepest folder that exists so far is a reason to look again.
bool WaitForPath(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  const int notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (notify < 0) return false;
  bool found = false;
  while (!(found = Exists(path))) {
    // With /t/run made but not /t/run/pulse, a wait for /t/run/pulse/native watches /t/run. The
    // notice that pulse was made brings the loop round again, and the watch moves down into it.
    std::string folder = path.substr(0, path.rfind('/'));
    while (!folder.empty() && !Exists(folder)) folder = folder.substr(0, folder.rfind('/'));
    inotify_add_watch(notify, folder.empty() ? "/" : folder.c_str(),
                      IN_CREATE | IN_MOVED_TO | IN_ATTRIB);
    // A path made before the watch was in place gives no notice, so without this second look the
    // wait could last until the deadline.
    if (Exists(path)) continue;  // made while the watch was set up
    if (!AwaitNotice(notify, deadline)) break;
  }
  close(notify);
  return found;
}

std::vector<std::string> Without(const std::vector<std::string>& names) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool dropped = false;
    // The equals sign is part of the match, so dropping HOME leaves a variable that merely begins
    // with HOME.
    for (const std::string& name : names) dropped |= entry.starts_with(name + "=");
    if (!dropped) env.push_back(entry);
  }
  return env;
}

// What the servers and their clients find through the environment: the test's
// own values replace the user's, so no test meets another's server, or the user's.
const std::vector<std::string> kServerVariables = {"XDG_RUNTIME_DIR",
                                                   "HOME",
                                                   "XDG_CONFIG_HOME",
                                                   "XDG_STATE_HOME",
                                                   "XDG_DATA_HOME",
                                                   "PULSE_SERVER",
                                                   "PULSE_SINK",
                                                   "PIPEWIRE_REMOTE",
                                                   "PIPEWIRE_RUNTIME_DIR",
                                                   "DBUS_SESSION_BUS_ADDRESS",
                                                   "SDL_AUDIODRIVER",
                                                   "SDL_AUDIO_DEVICE_NAME",
                                                   "DISPLAY",
                                                   "WAYLAND_DISPLAY"};

}  // namespace

const char* NameOf(ServerKind kind) {
  return kind == ServerKind::PulseAudio ? "PulseAudio" : "PipeWire";
}

// ClientEnv puts these words into SDL_AUDIODRIVER, so they must be SDL's own driver names, unlike
// the names for people above.
const char* NameOf(SdlDriver driver) {
  return driver == SdlDriver::PulseAudio ? "pulseaudio" : "pipewire";
}

SdlDriver OwnDriverOf(ServerKind kind) {
  return kind == ServerKind::PulseAudio ? SdlDriver::PulseAudio : SdlDriver::PipeWire;
}

std::string NameOf(SoundPath path) {
  return std::string(NameOf(path.kind)) + " through SDL's " + NameOf(path.driver);
}

// Gives the first program not found, or nothing when the kind can run. PipeWire needs pactl and
// parec as well, because it is driven and recorded through pipewire-pulse, which speaks
// PulseAudio's protocol.
std::optional<std::string> Missing(ServerKind kind) {
  const std::vector<std::string> programs =
      kind == ServerKind::PulseAudio
          ? std::vector<std::string>{"pulseaudio", "pactl", "parec"}
          : std::vector<std::string>{"dbus-daemon",    "pipewire", "wireplumber",
                                     "pipewire-pulse", "pactl",    "parec"};
  for (const std::string& program : programs) {
    if (!OnPath(program)) return program;
  }
  return std::nullopt;
}

// ------------------------------------------------------------ Process

Process::Process(std::vector<std::string> args, const std::vector<std::string>& env,
                 const std::string& out, const std::string& err)
    : testing_process::Child({.args = std::move(args),
                              .env = env,
                              .out = {out, testing_process::Output::Into::Append},
                              .err = {err, testing_process::Output::Into::Append}}) {}

// ------------------------------------------------------------ SoundServer

SoundServer::SoundServer(ServerKind kind, int rate, const std::string& folder)
    : SoundServer(SoundPath{kind, OwnDriverOf(kind)}, rate, folder) {}

SoundServer::SoundServer(SoundPath path, int rate, const std::string& folder)
    : kind_(path.kind),
      driver_(path.driver),
      rate_(rate),
      folder_(folder),
      runtime_(folder + "/run") {
  // A failed start does not throw: the reason stays in failure_, followed by the server's error
  // log. Processes that did start are kept until the destructor ends them.
  if (!Start() && failure_.empty()) failure_ = "did not start";
  if (!failure_.empty()) {
    std::ifstream log(folder_ + "/server.err");
    std::stringstream text;
    text << log.rdbuf();
    failure_ = std::string(NameOf(kind_)) + ": " + failure_ + "\n" + text.str();
  }
}

SoundServer::~SoundServer() {
  // The last started first: the clients of the others go before them.
  for (auto process = processes_.rbegin(); process != processes_.rend(); ++process) {
    (*process)->End(SIGTERM);
  }
}

std::vector<std::string> SoundServer::ClientEnv() const {
  std::vector<std::string> env = {
      "XDG_RUNTIME_DIR=" + runtime_, "HOME=" + folder_, "XDG_CONFIG_HOME=" + folder_ + "/config",
      "XDG_STATE_HOME=" + folder_ + "/state", "XDG_DATA_HOME=" + folder_ + "/data"};
  env.push_back(std::string("SDL_AUDIODRIVER=") + NameOf(driver_));
  // StartPipeWire sets the bus address before it launches anything, so its processes all get it.
  // With PulseAudio it stays empty and the variable is left out.
  if (!bus_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_);
  return env;
}

std::vector<std::string> SoundServer::FullEnv() const {
  // The inherited values are dropped before the test's own are added, as a name listed twice would
  // leave it to each reader which one counts. Some, such as PULSE_SERVER and DISPLAY, get no new
  // value: clients then find the server through XDG_RUNTIME_DIR.
  std::vector<std::string> env = Without(kServerVariables);
  for (const std::string& e : ClientEnv()) env.push_back(e);
  return env;
}

std::vector<int> SoundServer::ServerPids() const {
  std::vector<int> pids;
  for (const auto& process : processes_) pids.push_back(process->Pid());
  return pids;
}

// Waits for the client to end and is true only for exit status 0. Its errors go to the server's
// log, so a failed start quotes them too.
bool SoundServer::Run(const std::vector<std::string>& args) const {
  Process client(args, FullEnv(), folder_ + "/server.out", folder_ + "/server.err");
  return client.Started() && client.Wait() == 0;
}

bool SoundServer::Start() {
  if (auto missing = Missing(kind_)) {
    failure_ = *missing + " is not installed";
    return false;
  }
  // This fails if the folder is there already, so each server needs a folder of its own, one that
  // exists but has no "run" in it.
  if (mkdir(runtime_.c_str(), 0700) != 0) {
    failure_ = "cannot make " + runtime_;
    return false;
  }
  for (const char* sub : {"/config", "/state", "/data"}) mkdir((folder_ + sub).c_str(), 0700);
  if (!(kind_ == ServerKind::PulseAudio ? StartPulseAudio() : StartPipeWire())) return false;
  // The socket takes clients; the first answer says the server speaks.
  bool answered = false;
  for (int attempt = 0; attempt < 3 && !answered; ++attempt) answered = Run({"pactl", "info"});
  if (!answered) {
    failure_ = "pactl info gets no answer";
    return false;
  }
  // PulseAudio got its sink on its command line. PipeWire is given one only here, through pactl,
  // which is why the server must have answered first.
  if (kind_ == ServerKind::PipeWire &&
      !Run({"pactl", "load-module", "module-null-sink", "sink_name=speakers",
            "rate=" + std::to_string(rate_), "format=float32le", "channels=2"})) {
    failure_ = "no null sink";
    return false;
  }
  // PipeWire's service names a sink a moment after it loads it.
  constexpr int kAttempts = 200;
  bool made_default = false;
  for (int attempt = 0; attempt < kAttempts && !made_default; ++attempt) {
    // Each try runs a pactl process to its end, so the loop is paced by pactl and bounded by 200
    // tries, not by a time.
    made_default = Run({"pactl", "set-default-sink", "speakers"});
  }
  if (!made_default) {
    failure_ = "the null sink cannot be the default";
    return false;
  }
  // PipeWire's session manager makes it the default a moment after it is
  // asked: until the server says so, a client asking finds no default sink.
  const std::vector<std::string> says_default = {"sh", "-c",
                                                 "test \"$(pactl get-default-sink)\" = speakers"};
  bool is_default = false;
  for (int attempt = 0; attempt < kAttempts && !is_default; ++attempt) {
    // Run reports only an exit status, so a shell compares the printed name and turns the result
    // into one.
    is_default = Run(says_default);
  }
  if (!is_default) {
    failure_ = "the server does not say the null sink is the default";
    return false;
  }
  return true;
}

// The server stays in the foreground, so the process started here is the one the destructor ends.
// With -n the default script is not loaded, which leaves just the two modules named, and the idle
// time of -1 keeps the server up while no client is connected.
bool SoundServer::StartPulseAudio() {
  // The sink before the socket: once a client can connect, the sink is there.
  processes_.push_back(std::make_unique<Process>(
      std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                               "--log-target=stderr", "-L",
                               "module-null-sink sink_name=speakers rate=" + std::to_string(rate_) +
                                   " format=float32le channels=2",
                               "-L", "module-native-protocol-unix auth-anonymous=1"},
      FullEnv(), folder_ + "/server.out", folder_ + "/server.err"));
  if (!WaitForPath(runtime_ + "/pulse/native")) {
    failure_ = "no socket";
    return false;
  }
  return true;
}

bool SoundServer::StartPipeWire() {
  bus_ = "unix:path=" + runtime_ + "/bus";
  // The graph runs at the sink's rate, as a desktop's does at its card's.
  const std::string conf = folder_ + "/config/pipewire/pipewire.conf.d";
  // mkdir makes one level at a time, so the parent goes first; Start has already made the config
  // folder. It is the servers' XDG_CONFIG_HOME, where PipeWire looks for such additions.
  mkdir((folder_ + "/config/pipewire").c_str(), 0700);
  mkdir(conf.c_str(), 0700);
  // The unnamed stream closes at the end of this statement, so the file is complete before
  // pipewire starts and reads it. Allowing only the one rate keeps the graph from switching to
  // another.
  std::ofstream(conf + "/rate.conf")
      << "context.properties = {\n  default.clock.rate = " << rate_
      << "\n  default.clock.allowed-rates = [ " << rate_ << " ]\n}\n";
  const auto start = [&](std::vector<std::string> args, const std::string& made) {
    // Kept before the wait, so that the destructor also ends a process whose socket never came.
    processes_.push_back(std::make_unique<Process>(
        std::move(args), FullEnv(), folder_ + "/server.out", folder_ + "/server.err"));
    if (WaitForPath(made)) return true;
    failure_ = "no " + made;
    return false;
  };
  // The order is that of need: the bus, then the core's socket, then the two that connect to them.
  // wireplumber is given pipewire's socket to wait for, which exists by then, so that step returns
  // at once; the retries in Start cover the time it needs to settle. The first failure stops the
  // chain, and failure_ names its path.
  return start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus_},
               runtime_ + "/bus") &&
         start({"pipewire"}, runtime_ + "/pipewire-0") &&
         start({"wireplumber"}, runtime_ + "/pipewire-0") &&
         start({"pipewire-pulse"}, runtime_ + "/pulse/native");
}

// ------------------------------------------------------------ Recording

namespace {

// One float for each of two channels, 8 bytes.
constexpr std::size_t kFrameBytes = 2 * sizeof(float);

}  // namespace

// Starts parec and returns once the file holds its first bytes, or with running_ still false when
// none came in time. Silent frames count as well, since only the size is looked at.
Recording::Recording(const SoundServer& server, RecorderLatency latency) : rate_(server.Rate()) {
  const std::string& folder = server.Folder();
  path_ = folder + "/monitor.raw";
  std::vector<std::string> args = {"parec",
                                   "-d",
                                   "speakers.monitor",
                                   "--format=float32le",
                                   "--rate=" + std::to_string(rate_),
                                   "--channels=2",
                                   "--raw"};
  if (latency == RecorderLatency::Low) args.push_back("--latency-msec=50");
  if (latency == RecorderLatency::Short) args.push_back("--latency-msec=21");
  parec_ =
      std::make_unique<Process>(std::move(args), server.FullEnv(), path_, folder + "/parec.err");
  if (!parec_->Started()) return;
  // Running once the monitor's first frames have come.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  const int notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (notify < 0) return;
  // A watch can only be put on a file that exists, so the file is waited for first.
  WaitForPath(path_);
  inotify_add_watch(notify, path_.c_str(), IN_MODIFY);
  struct stat st {};
  // The size is read after the watch is set, so frames written in between are seen here and not
  // waited for in vain.
  while (!(stat(path_.c_str(), &st) == 0 && st.st_size > 0)) {
    if (!AwaitNotice(notify, deadline)) break;
  }
  close(notify);
  running_ = st.st_size > 0;
}

Recording::~Recording() = default;

bool Recording::WaitForSoundThenSilence(std::chrono::milliseconds silence) {
  // Milliseconds to frames: 200 ms at 48000 Hz is 9600.
  const auto wanted = std::size_t(silence.count() * rate_ / 1000);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  const int notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0 || notify < 0) return false;
  inotify_add_watch(notify, path_.c_str(), IN_MODIFY);
  std::size_t frames = 0;
  // The frame number of the latest sound, counted from the start of the recording and not from
  // this call: the file is read from its beginning, so a sound that came earlier counts. While it
  // is empty, silence alone does not end the wait.
  std::optional<std::size_t> last_sound;
  std::vector<char> bytes(1 << 16);
  std::string partial;
  bool done = false;
  while (!done) {
    ssize_t n = 0;
    // Reads until it has caught up with parec. The end of a plain file is no lasting state: the
    // descriptor keeps its place, and the next round reads what was appended since.
    while ((n = read(fd, bytes.data(), bytes.size())) > 0) {
      partial.append(bytes.data(), std::size_t(n));
      const std::size_t whole = partial.size() / kFrameBytes;
      for (std::size_t i = 0; i < whole; ++i) {
        float frame[2];
        std::memcpy(frame, partial.data() + i * kFrameBytes, kFrameBytes);
        if (frame[0] != 0 || frame[1] != 0) last_sound = frames + i;
      }
      frames += whole;
      // A read may stop inside a frame. Of 20 bytes, 16 make two frames and the other 4 wait here
      // for the rest; without that, every later sample would be read out of step.
      partial.erase(0, whole * kFrameBytes);
    }
    // With 9600 wanted and the last sound at frame 1000, this holds from 10601 frames on, when
    // frames 1001 to 10600 have been silent.
    if (last_sound && frames - *last_sound > wanted) {
      done = true;
      break;
    }
    if (!AwaitNotice(notify, deadline)) break;
  }
  close(notify);
  close(fd);
  return done;
}

std::size_t Recording::Frames() const {
  struct stat st {};
  // A frame only partly written is not counted, and a file that cannot be looked at gives 0.
  return stat(path_.c_str(), &st) == 0 ? std::size_t(st.st_size) / kFrameBytes : 0;
}

std::vector<float> Recording::Stop() {
  // parec is ended before the file is read. Letting go of it means a second Stop only reads the
  // file again.
  if (parec_) parec_->End(SIGINT);
  parec_.reset();
  return Read();
}

std::vector<float> Recording::Read() const {
  std::ifstream file(path_, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
  // Sized by whole frames, and the copy below goes by this size: 21 bytes give 2 frames, so 4
  // floats, and the 5 bytes left over are dropped.
  std::vector<float> stereo(bytes.size() / kFrameBytes * 2);
  std::memcpy(stereo.data(), bytes.data(), stereo.size() * sizeof(float));
  return stereo;
}

// ------------------------------------------------------------ reading the samples

std::optional<Span> Sounding(const std::vector<float>& stereo, std::size_t channel) {
  const std::size_t frames = stereo.size() / 2;
  std::optional<Span> span;
  for (std::size_t i = 0; i < frames; ++i) {
    // Silence is an exact zero. For samples 0, 0, 0.5, 0, 0.3, 0 the span is 2 to 5, its end one
    // past the last sound.
    if (stereo[2 * i + channel] == 0.0f) continue;
    if (!span) span = Span{i, i + 1};
    span->end = i + 1;
  }
  return span;
}

std::vector<Gap> GapsInside(const std::vector<float>& stereo, std::size_t channel,
                            std::size_t shortest) {
  std::vector<Gap> gaps;
  const auto span = Sounding(stereo, channel);
  if (!span) return gaps;
  std::size_t run = 0;
  // The span begins and ends on a sounding frame, so silence before and after the sound is not a
  // gap, and no run is left open when the loop ends.
  for (std::size_t i = span->first; i < span->end; ++i) {
    if (stereo[2 * i + channel] == 0.0f) {
      ++run;
      continue;
    }
    // A lone zero inside a wave is a run of 1, so the caller's shortest decides what is a gap. It
    // has to be at least 1, or each sounding frame after another would add an empty one.
    if (run >= shortest) gaps.push_back({i - run, run});
    run = 0;
  }
  return gaps;
}

double FrequencyOver(const std::vector<float>& stereo, std::size_t channel, std::size_t first,
                     std::size_t end, int rate) {
  end = std::min(end, stereo.size() / 2);
  std::optional<double> first_crossing;
  double last_crossing = 0;
  int crossings = 0;
  for (std::size_t i = first + 1; i < end; ++i) {
    const double a = stereo[2 * (i - 1) + channel];
    const double b = stereo[2 * i + channel];
    // Only upward crossings count, one for each period. A sample of exactly 0 ends a crossing but
    // cannot begin one, so it is not counted twice.
    if (!(a < 0 && b >= 0)) continue;
    // Places the crossing between the two frames on a straight line: -1 at frame 10 and 3 at frame
    // 11 cross at 10.25.
    const double at = double(i - 1) + a / (a - b);
    if (!first_crossing) first_crossing = at;
    last_crossing = at;
    ++crossings;
  }
  // One crossing marks no whole period, so there is nothing to measure and the answer is 0.
  if (crossings < 2) return 0;
  // Eleven crossings enclose ten periods: over 480 frames at 48000 Hz that is 1000 Hz.
  return (crossings - 1) * double(rate) / (last_crossing - *first_crossing);
}

float PeakOver(const std::vector<float>& stereo, std::size_t channel, std::size_t first,
               std::size_t end) {
  // Held to the frames there are, so a range past the end of the recording reads nothing and gives
  // 0.
  end = std::min(end, stereo.size() / 2);
  float peak = 0;
  for (std::size_t i = first; i < end; ++i)
    peak = std::max(peak, std::abs(stereo[2 * i + channel]));
  return peak;
}

}  // namespace testing_sound

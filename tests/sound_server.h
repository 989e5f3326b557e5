// A sound server of a test's own, as a user's desktop runs one: a private
// PulseAudio, or a private PipeWire with WirePlumber and pipewire-pulse on a
// session bus of its own, each in a folder of its own with a null sink whose
// monitor is recorded. For the tests and benchmarks that play through them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/child_process.h"

namespace testing_sound {

enum class ServerKind { PulseAudio, PipeWire };

const char* NameOf(ServerKind kind);

// SDL's driver a client plays through: each server's own, or SDL's
// pulseaudio driver through PipeWire's PulseAudio service.
enum class SdlDriver { PulseAudio, PipeWire };
const char* NameOf(SdlDriver driver);
SdlDriver OwnDriverOf(ServerKind kind);

// A server and the driver a client reaches it through: the paths a user's
// sound takes.
struct SoundPath {
  ServerKind kind;
  SdlDriver driver;
};
std::string NameOf(SoundPath path);
inline constexpr SoundPath kPulseAudio{ServerKind::PulseAudio, SdlDriver::PulseAudio};
inline constexpr SoundPath kPipeWire{ServerKind::PipeWire, SdlDriver::PipeWire};
inline constexpr SoundPath kPipeWirePulse{ServerKind::PipeWire, SdlDriver::PulseAudio};
// Whether the server's programs are installed; which is missing, if not.
std::optional<std::string> Missing(ServerKind kind);

// A process started with its own environment, ended and waited for if left.
class Process : public testing_process::Child {
 public:
  // argv[0] is looked up on PATH; standard output goes to `out` (appended;
  // empty: it is left closed), standard error to `err`.
  Process(std::vector<std::string> args, const std::vector<std::string>& env,
          const std::string& out, const std::string& err);
};

// The server, its null sink `speakers` at the rate, and the default sink set
// to it. Ready() says whether it came up; Failure() says why not. Its
// clients play through the server's own SDL driver, or the path's.
class SoundServer {
 public:
  SoundServer(ServerKind kind, int rate, const std::string& folder);
  SoundServer(SoundPath path, int rate, const std::string& folder);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  bool Ready() const { return failure_.empty(); }
  const std::string& Failure() const { return failure_; }
  ServerKind Kind() const { return kind_; }
  // The folder the server keeps its files in: the test's.
  const std::string& Folder() const { return folder_; }
  int Rate() const { return rate_; }
  // What a client needs to reach this server (and no other), and SDL's
  // driver for it.
  std::vector<std::string> ClientEnv() const;
  // The whole environment of a client: the test's own, with ClientEnv's.
  std::vector<std::string> FullEnv() const;
  // The pids of the server's own processes (the sound's path), for their CPU.
  std::vector<int> ServerPids() const;
  // Runs a client program of the server's (pactl, parec) to its end: true if
  // it succeeded.
  bool Run(const std::vector<std::string>& args) const;

 private:
  bool Start();
  bool StartPulseAudio();
  bool StartPipeWire();

  ServerKind kind_;
  SdlDriver driver_;
  int rate_;
  std::string folder_;                               // the test's folder
  std::string runtime_;                              // XDG_RUNTIME_DIR
  std::string bus_;                                  // the session bus's address (PipeWire)
  std::vector<std::unique_ptr<Process>> processes_;  // in start order
  std::string failure_;
};

// How far behind the sink a recorder asks to be. At parec's default the
// server lets an idle null sink render up to 2 s ahead, as a user's recorder
// does; a low one (50 ms) makes it render in small steps, which hides that.
// A short one (21 ms) makes PipeWire's graph run at 512 frames at 48 kHz, as
// a call or a browser may, below the quantum SDL's buffer asks for.
enum class RecorderLatency { Default, Low, Short };

// The sink's monitor, recorded as float frames of two channels at the sink's
// rate, from the moment it is made until Stop.
class Recording {
 public:
  explicit Recording(const SoundServer& server, RecorderLatency latency = RecorderLatency::Low);
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // Whether the monitor's frames arrive: the recording is running.
  bool Running() const { return running_; }
  // Waits until the recording has sound and then this much silence after
  // it: what was played has come through. False if it did not within the
  // bound of waiting.
  bool WaitForSoundThenSilence(std::chrono::milliseconds silence);
  // The frames recorded so far.
  std::size_t Frames() const;
  // Ends the recording: the samples, left and right interleaved.
  std::vector<float> Stop();

 private:
  std::vector<float> Read() const;

  int rate_;
  std::string path_;
  std::unique_ptr<Process> parec_;
  bool running_ = false;
};

// Runs of exact silence inside the sounding part of one channel: where the
// server had nothing to play. Each at least `shortest` frames.
struct Gap {
  std::size_t at = 0;      // frame
  std::size_t frames = 0;  // length
};
std::vector<Gap> GapsInside(const std::vector<float>& stereo, std::size_t channel,
                            std::size_t shortest);

// The first and one past the last frame of a channel that are not silent;
// none when all is.
struct Span {
  std::size_t first = 0;
  std::size_t end = 0;
};
std::optional<Span> Sounding(const std::vector<float>& stereo, std::size_t channel);

// The frequency of a channel over frames [first, end), from its rising zero
// crossings, interpolated between samples; 0 with fewer than two.
double FrequencyOver(const std::vector<float>& stereo, std::size_t channel, std::size_t first,
                     std::size_t end, int rate);

// The peak of a channel over frames [first, end).
float PeakOver(const std::vector<float>& stereo, std::size_t channel, std::size_t first,
               std::size_t end);

}  // namespace testing_sound

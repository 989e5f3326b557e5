// What the user's sound server (PulseAudio, or PipeWire through
// pipewire-pulse) says of its outputs, asked through libpulse's
// introspection: the sink the program's own stream plays into, and the
// server's default sink. libpulse is loaded when first asked for; where it is
// missing, or no server answers within the timeout, the answer is none. No
// server is ever started. Each call blocks until the answer or the timeout:
// ask from the program's thread, never from the audio callback.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/host/sound_values/output_setup.h"

namespace host {

// The name of the program's stream, as SDL is asked to give it: how the
// stream is told from the others of the program's process.
inline constexpr const char* kOwnStreamName = "tonalux hearing test";

// Long enough for a loaded machine's server, short enough that a server that
// hangs holds the run's start only a moment.
inline constexpr std::chrono::milliseconds kServerAnswerTimeout{750};

struct SinkFacts {
  // The server is PipeWire's PulseAudio service, whose graph runs in quanta
  // of a power of two frames.
  bool on_pipewire = false;
  std::string name;
  std::string description;
  std::optional<std::string> bus;
  std::optional<std::string> form_factor;  // or the active port's type
  std::optional<std::string> profile;      // Bluetooth's
  std::optional<std::string> codec;        // Bluetooth's
  int rate_hz = 0;
  int channels = 0;
  std::chrono::microseconds latency{};             // the sink's now, as it reports it
  std::chrono::microseconds configured_latency{};  // what it is set to
  Loudness loudness;
};

struct StreamFacts {
  std::string name;
  int rate_hz = 0;
  std::chrono::microseconds buffer{};        // what the stream holds ahead of the sink
  std::chrono::microseconds sink_latency{};  // the sink's, as the stream sees it
  Loudness loudness;
};

struct StreamOutput {
  StreamFacts stream;
  SinkFacts sink;
};

// Who the stream is: the process's and the name it was given.
struct StreamToFind {
  int process_id = 0;
  std::string name = kOwnStreamName;
};

// The server's default sink: its rate and latency before a stream is opened.
std::optional<SinkFacts> AskDefaultSink(std::chrono::milliseconds timeout = kServerAnswerTimeout);

// The stream and the sink it plays into: the stream of that process with
// that name, or the process's only stream. Looked for again until the
// timeout while the stream is not yet there or not yet linked to a sink (a
// stream just opened on PipeWire), when `wait` says so.
enum class StreamWait { Once, UntilLinked };
std::optional<StreamOutput> AskStreamOutput(
    const StreamToFind& stream, StreamWait wait = StreamWait::UntilLinked,
    std::chrono::milliseconds timeout = kServerAnswerTimeout);

// The record's setup of what the server said; the driver is the caller's.
OutputSetup SetupOf(const StreamOutput& output);

}  // namespace host

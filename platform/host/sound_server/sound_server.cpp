// Asking the sound server through libpulse, on a main loop of the caller's
// thread that never waits past the deadline.
#include "platform/host/sound_server/sound_server.h"

#include <pulse/def.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/host/sound_server/pulse_library.h"
#include "platform/host/sound_server/pulse_session.h"

namespace host {

namespace {

using Clock = PulseSession::Clock;

// While a stream just opened is looked for, the server is asked again this often.
constexpr std::chrono::milliseconds kLookAgain{10};

// ---- What the server's answers say.

Loudness LoudnessOf(const pa_cvolume& volume, bool has_volume, int muted) {
  // A stream without a volume still reports whether it is muted; its list of percentages stays
  // empty, which differs from a volume of 0.
  Loudness loudness;
  loudness.muted = muted != 0;
  if (!has_volume) return loudness;
  for (std::uint8_t channel = 0; channel < volume.channels && channel < PA_CHANNELS_MAX;
       ++channel) {
    // As pactl rounds it.
    const std::uint64_t value = volume.values[channel];
    // Adding half of PA_VOLUME_NORM (65536) rounds to the nearest percent: 43000 is 65.6 percent,
    // and (4300000 + 32768) / 65536 gives 66. The 64-bit value keeps the product from overflowing
    // at very high volumes.
    loudness.volume_percent.push_back(int((value * 100 + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM));
  }
  return loudness;
}

// The keys are tried in the order given, and one with an empty value counts as absent, so the next
// gets its turn. The value is copied, as the list belongs to libpulse.
std::optional<std::string> Property(const PulseLibrary& pa, const pa_proplist* properties,
                                    std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const char* value = pa.proplist_gets(properties, key);
    if (value != nullptr && *value != '\0') return std::string(value);
  }
  return std::nullopt;
}

// The position in the table is libpulse's number for the port type, so the order must not change:
// 3 gives "headphones". Type 0, unknown, and numbers past the end give none.
std::optional<std::string> PortTypeName(std::uint32_t type) {
  static constexpr const char* kNames[] = {
      nullptr,    "aux",       "speaker", "headphones", "line",  "mic",     "headset", "handset",
      "earpiece", "spdif",     "hdmi",    "tv",         "radio", "video",   "usb",     "bluetooth",
      "portable", "handsfree", "car",     "hifi",       "phone", "network", "analog"};
  if (type >= std::size(kNames) || kNames[type] == nullptr) return std::nullopt;
  return kNames[type];
}

// Copies all it needs out of the info, which libpulse lends only for the length of the callback.
SinkFacts SinkFactsOf(const PulseLibrary& pa, const pa_sink_info& info) {
  SinkFacts sink;
  sink.name = info.name != nullptr ? info.name : "";
  sink.description = info.description != nullptr ? info.description : "";
  sink.bus = Property(pa, info.proplist, {"device.bus"});
  // The flags stand in for a missing bus. A hardware sink that names none keeps it empty, since
  // nothing here tells which it is.
  if (!sink.bus) {
    // A sink of no device: a null sink, a network one.
    if (info.flags & PA_SINK_NETWORK) {
      sink.bus = "network";
    } else if (!(info.flags & PA_SINK_HARDWARE)) {
      sink.bus = "virtual";
    }
  }
  sink.form_factor = Property(pa, info.proplist, {"device.form_factor"});
  // Analog sinks rarely say: the port plugged in does.
  if (!sink.form_factor && info.active_port != nullptr) {
    sink.form_factor = PortTypeName(info.active_port->type);
  }
  // PulseAudio's Bluetooth sinks, and PipeWire's.
  sink.profile = Property(pa, info.proplist, {"bluetooth.protocol", "api.bluez5.profile"});
  sink.codec = Property(pa, info.proplist, {"bluetooth.codec", "api.bluez5.codec"});
  // Only a Bluetooth sink falls back on the device's general profile name; elsewhere that name
  // would say nothing of a Bluetooth profile.
  if (!sink.profile && sink.bus == "bluetooth") {
    sink.profile = Property(pa, info.proplist, {"device.profile.name"});
  }
  sink.rate_hz = int(info.sample_spec.rate);
  sink.channels = info.sample_spec.channels;
  sink.latency = std::chrono::microseconds(info.latency);
  sink.configured_latency = std::chrono::microseconds(info.configured_latency);
  sink.loudness = LoudnessOf(info.volume, true, info.mute);
  return sink;
}

struct FoundStream {
  StreamFacts facts;
  // PA_INVALID_INDEX while the stream is not connected to a sink; AskStreamOutput then treats it
  // as not found yet.
  std::uint32_t sink = PA_INVALID_INDEX;
  bool named = false;  // with the name looked for
};

// What the two list callbacks share: OnClient fills the clients first, and OnSinkInput reads them
// to fill the streams found.
struct StreamSearch {
  const PulseLibrary* pa;
  // Kept as text because the property it is compared with is text.
  std::string process_id;
  // Only a view of the caller's name, which outlives each search.
  std::string_view name;
  // The clients of the process: a PipeWire stream names its process only on
  // its client.
  std::vector<std::uint32_t> clients;
  std::vector<FoundStream> found;
};

void OnClient(pa_context*, const pa_client_info* info, int eol, void* userdata) {
  // The list's end, or an error, comes as a call with eol set and no info to read.
  if (eol != 0 || info == nullptr) return;
  auto& search = *static_cast<StreamSearch*>(userdata);
  if (Property(*search.pa, info->proplist, {"application.process.id"}) == search.process_id) {
    search.clients.push_back(info->index);
  }
}

void OnSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
  if (eol != 0 || info == nullptr) return;
  auto& search = *static_cast<StreamSearch*>(userdata);
  const auto process = Property(*search.pa, info->proplist, {"application.process.id"});
  // A stream belongs to the process if it says so itself or if its client was found to. The second
  // test works only because AskStreamOutput has the client list answered before it asks for the
  // streams.
  if (process != search.process_id &&
      std::ranges::find(search.clients, info->client) == search.clients.end()) {
    return;
  }
  FoundStream stream;
  stream.facts.name = info->name != nullptr ? info->name : "";
  stream.facts.rate_hz = int(info->sample_spec.rate);
  stream.facts.buffer = std::chrono::microseconds(info->buffer_usec);
  stream.facts.sink_latency = std::chrono::microseconds(info->sink_usec);
  stream.facts.loudness = LoudnessOf(info->volume, info->has_volume != 0, info->mute);
  stream.sink = info->sink;
  // Only marked here, not chosen: whether an unnamed stream will do depends on how many there are,
  // which Chosen knows once the list is complete.
  stream.named = stream.facts.name == search.name;
  search.found.push_back(std::move(stream));
}

struct SinkAnswer {
  const PulseLibrary* pa;
  std::optional<SinkFacts> sink;
};

void OnSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  if (eol != 0 || info == nullptr) return;
  auto& answer = *static_cast<SinkAnswer*>(userdata);
  answer.sink = SinkFactsOf(*answer.pa, *info);
}

struct ServerAnswer {
  std::string default_sink;
  bool on_pipewire = false;
};

// Called once, without an end marker, as there is one server. Without info the default sink's name
// stays empty, which AskDefaultSink takes as no answer.
void OnServer(pa_context*, const pa_server_info* info, void* userdata) {
  if (info == nullptr) return;
  auto& answer = *static_cast<ServerAnswer*>(userdata);
  if (info->default_sink_name != nullptr) answer.default_sink = info->default_sink_name;
  // "PulseAudio (on PipeWire 0.3.65)"
  answer.on_pipewire =
      info->server_name != nullptr &&
      std::string_view(info->server_name).find("PipeWire") != std::string_view::npos;
}

// The stream with the name, or else the process's only one.
const FoundStream* Chosen(const std::vector<FoundStream>& found) {
  // A match by name wins however many streams there are. Without one, two streams give null, since
  // either might be the wrong one.
  const auto named =
      std::find_if(found.begin(), found.end(), [](const auto& s) { return s.named; });
  if (named != found.end()) return &*named;
  return found.size() == 1 ? &found.front() : nullptr;
}

}  // namespace

// Asks twice over one connection: the server for the name of its default sink, then for that
// sink's facts. Both have to be answered within the one timeout.
std::optional<SinkFacts> AskDefaultSink(std::chrono::milliseconds timeout) {
  const PulseLibrary* pa = Pulse();
  if (pa == nullptr) return std::nullopt;
  PulseSession session(*pa, Clock::now() + timeout);
  if (!session.Ready()) return std::nullopt;
  ServerAnswer server;
  if (!session.Await(pa->context_get_server_info(session.Context(), OnServer, &server)) ||
      server.default_sink.empty()) {
    return std::nullopt;
  }
  SinkAnswer answer{pa, std::nullopt};
  // An operation can finish without bringing a sink, for instance when it vanished between the two
  // questions, so the answer itself is tested too.
  if (!session.Await(pa->context_get_sink_info_by_name(
          session.Context(), server.default_sink.c_str(), OnSink, &answer)) ||
      !answer.sink) {
    return std::nullopt;
  }
  // Only the server's answer tells this, so it is added to the sink's facts here.
  answer.sink->on_pipewire = server.on_pipewire;
  return answer.sink;
}

std::optional<StreamOutput> AskStreamOutput(const StreamToFind& stream, StreamWait wait,
                                            std::chrono::milliseconds timeout) {
  const PulseLibrary* pa = Pulse();
  if (pa == nullptr) return std::nullopt;
  PulseSession session(*pa, Clock::now() + timeout);
  if (!session.Ready()) return std::nullopt;
  for (;;) {
    // Each round starts from an empty search; otherwise the streams of an earlier round would be
    // counted again, and a single one would look like two to Chosen.
    StreamSearch search{pa, std::to_string(stream.process_id), stream.name, {}, {}};
    if (!session.Await(pa->context_get_client_info_list(session.Context(), OnClient, &search)) ||
        !session.Await(
            pa->context_get_sink_input_info_list(session.Context(), OnSinkInput, &search))) {
      return std::nullopt;
    }
    const FoundStream* found = Chosen(search.found);
    if (found != nullptr && found->sink != PA_INVALID_INDEX) {
      SinkAnswer answer{pa, std::nullopt};
      if (!session.Await(pa->context_get_sink_info_by_index(session.Context(), found->sink, OnSink,
                                                            &answer)) ||
          !answer.sink) {
        return std::nullopt;
      }
      return StreamOutput{found->facts, *answer.sink};
    }
    // Reached when no stream could be chosen, or when it has no sink yet. Once gives up at once;
    // otherwise the lists are asked for again after the pause, until the deadline makes Pause
    // return false.
    if (wait == StreamWait::Once || !session.Pause(kLookAgain)) return std::nullopt;
  }
}

// Sink and stream keep separate loudness, as either can be muted or turned down by itself.
OutputSetup SetupOf(const StreamOutput& output) {
  OutputSetup setup;
  setup.device = output.sink.description;
  setup.bus = output.sink.bus;
  setup.form_factor = output.sink.form_factor;
  setup.profile = output.sink.profile;
  setup.codec = output.sink.codec;
  setup.sink = output.sink.loudness;
  setup.stream = output.stream.loudness;
  // PipeWire's service says 0 of a stream of PipeWire's own: it tells nothing.
  const auto latency = output.stream.buffer + output.stream.sink_latency;
  // The stream's buffer and the sink's latency are added: 20000 and 15000 microseconds give 35.0
  // ms. A sum of 0 leaves the reported latency as it was.
  if (latency.count() > 0) {
    setup.reported_latency_ms = std::chrono::duration<double, std::milli>(latency).count();
  }
  return setup;
}

}  // namespace host

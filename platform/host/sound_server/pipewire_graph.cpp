// Asking PipeWire's graph through its registry and profiler, on a main loop of
// the caller's thread that never waits past the deadline.
#include "platform/host/sound_server/pipewire_graph.h"

#include <pipewire/extensions/profiler.h>
#include <pipewire/keys.h>
#include <spa/param/profiler.h>
#include <spa/pod/iter.h>
#include <spa/pod/parser.h>
#include <spa/utils/dict.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/sound_server/pipewire_library.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// Only a whole decimal text counts: "1234" gives 1234, while "12a", an empty text, an absent key
// and a null dictionary all give none.
std::optional<std::uint32_t> NumberIn(const spa_dict* props, const char* key) {
  const char* value = props != nullptr ? spa_dict_lookup(props, key) : nullptr;
  if (value == nullptr || *value == '\0') return std::nullopt;
  char* end = nullptr;
  const unsigned long number = std::strtoul(value, &end, 10);
  if (*end != '\0') return std::nullopt;
  return std::uint32_t(number);
}

// An absent key or a null dictionary becomes empty text, so OwnNode can compare the strings
// without a null check. The copy is needed because PipeWire lends the dictionary only for the
// length of the callback.
std::string TextIn(const spa_dict* props, const char* key) {
  const char* value = props != nullptr ? spa_dict_lookup(props, key) : nullptr;
  return value != nullptr ? value : "";
}

// The first field of a profiler block: the node's id.
std::optional<std::int32_t> BlockNode(const spa_pod* block) {
  spa_pod_parser parser;
  spa_pod_frame frame;
  spa_pod_parser_pod(&parser, block);
  std::int32_t id = 0;
  // Entering the struct fails when the block is not one. Either failure gives none, which equals
  // no node id when Profiled compares.
  if (spa_pod_parser_push_struct(&parser, &frame) < 0 ||
      spa_pod_parser_get(&parser, SPA_POD_Int(&id), nullptr) < 0) {
    return std::nullopt;
  }
  return id;
}

// A driver's clock: its quantum (duration) at its rate.
std::optional<GraphCycle> CycleOf(const spa_pod* clock) {
  spa_pod_parser parser;
  spa_pod_frame frame;
  spa_pod_parser_pod(&parser, clock);
  std::int32_t flags = 0;
  std::int32_t id = 0;
  const char* name = nullptr;
  std::int64_t nsec = 0;
  spa_fraction rate{};
  std::int64_t position = 0;
  std::int64_t duration = 0;
  if (spa_pod_parser_push_struct(&parser, &frame) < 0 ||
      spa_pod_parser_get(&parser, SPA_POD_Int(&flags), SPA_POD_Int(&id), SPA_POD_String(&name),
                         SPA_POD_Long(&nsec), SPA_POD_Fraction(&rate), SPA_POD_Long(&position),
                         SPA_POD_Long(&duration), nullptr) < 0) {
    return std::nullopt;
  }
  // The rate is the time of a frame: 1/48000.
  if (rate.num != 1 || rate.denom == 0 || duration <= 0) return std::nullopt;
  // The checks above keep rate_hz from being zero, which Quantum() divides by. A duration of 1024
  // at 1/48000 becomes {1024, 48000}, and Quantum() then gives 21333333 ns.
  return GraphCycle{int(duration), int(rate.denom)};
}

// One question, from connecting to the answer.
class GraphQuestion {
 public:
  // Builds the connection stage by stage and returns at the first stage that fails, leaving the
  // later pointers null. The registry comes last, so Ask needs to test only that one, and the
  // destructor releases whatever was reached.
  GraphQuestion(const PipeWireLibrary& pw, const StreamToFind& stream, Clock::time_point deadline)
      : pw_(pw), stream_(stream), deadline_(deadline) {
    main_loop_ = pw_.main_loop_new(nullptr);
    if (main_loop_ == nullptr) return;
    loop_ = pw_.main_loop_get_loop(main_loop_);
    context_ = pw_.context_new(loop_, nullptr, 0);
    if (context_ == nullptr) return;
    // The profiler's messages are read by its module's half of the protocol.
    if (pw_.context_load_module(context_, PW_EXTENSION_MODULE_PROFILER, nullptr, nullptr) ==
        nullptr) {
      return;
    }
    core_ = pw_.context_connect(context_, nullptr, 0);
    if (core_ == nullptr) return;
    // Static because PipeWire keeps a pointer to the table of callbacks, not a copy: it has to
    // outlive the listener.
    static const pw_core_events core_events = [] {
      pw_core_events events{};
      events.version = PW_VERSION_CORE_EVENTS;
      events.done = [](void* self, std::uint32_t id, int seq) {
        auto* q = static_cast<GraphQuestion*>(self);
        // The server echoes the number that pw_core_sync returned, so only the answer to this
        // question's own sync counts.
        if (id == PW_ID_CORE && seq == q->sync_) q->synced_ = true;
      };
      events.error = [](void* self, std::uint32_t id, int, int, const char*) {
        // An error on another object does not end the question; one on the core means that the
        // connection itself failed.
        if (id == PW_ID_CORE) static_cast<GraphQuestion*>(self)->failed_ = true;
      };
      return events;
    }();
    // The hook lives in this object and the callbacks get its address, so the object must stay
    // where it is while listening; copying is deleted for the same reason.
    pw_core_add_listener(core_, &core_hook_, &core_events, this);
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    if (registry_ == nullptr) return;
    static const pw_registry_events registry_events = [] {
      pw_registry_events events{};
      events.version = PW_VERSION_REGISTRY_EVENTS;
      events.global = [](void* self, std::uint32_t id, std::uint32_t, const char* type,
                         std::uint32_t, const spa_dict* props) {
        static_cast<GraphQuestion*>(self)->Saw(id, type, props);
      };
      return events;
    }();
    pw_registry_add_listener(registry_, &registry_hook_, &registry_events, this);
    // Sent after the registry is asked for. The server answers in order, so by the time the done
    // event arrives it has announced every object it held then. Without it, Ask could not tell a
    // missing stream from one not yet announced.
    sync_ = pw_core_sync(core_, PW_ID_CORE, 0);
  }

  // Undoes the constructor and ListenToTheProfiler in reverse: each hook is removed before the
  // object it listens to goes, the proxies before the core, the core before its context, and the
  // loop they all run on last.
  ~GraphQuestion() {
    if (profiler_ != nullptr) {
      spa_hook_remove(&profiler_hook_);
      pw_.proxy_destroy(profiler_);
    }
    if (registry_ != nullptr) {
      spa_hook_remove(&registry_hook_);
      pw_.proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    }
    if (core_ != nullptr) {
      spa_hook_remove(&core_hook_);
      pw_.core_disconnect(core_);
    }
    if (context_ != nullptr) pw_.context_destroy(context_);
    if (main_loop_ != nullptr) pw_.main_loop_destroy(main_loop_);
  }
  GraphQuestion(const GraphQuestion&) = delete;
  GraphQuestion& operator=(const GraphQuestion&) = delete;

  std::optional<GraphCycle> Ask() {
    if (registry_ == nullptr) return std::nullopt;
    // The loop must be entered by the thread that iterates it, and left again. The break below
    // also ends at pw_loop_leave, so the two stay paired.
    pw_loop_enter(loop_);
    // What the graph holds, then the profiler's cycles until one names the stream.
    while (!failed_ && !answer_ && Turn()) {
      // Runs once, after the sync, since profiler_ is set from then on. If the stream or the
      // profiler is not among the objects announced by then, the question ends here instead of
      // waiting out the timeout.
      if (synced_ && profiler_ == nullptr && !ListenToTheProfiler()) break;
    }
    pw_loop_leave(loop_);
    return answer_;
  }

 private:
  // Called for each object the registry announces, while Turn runs the loop. Clients and nodes are
  // only collected here and matched later in OwnNode, so a node may be announced before its
  // client.
  void Saw(std::uint32_t id, const char* type, const spa_dict* props) {
    const std::string_view kind = type != nullptr ? type : "";
    if (kind == PW_TYPE_INTERFACE_Client) {
      // The server's own word for the client's process, or the client's.
      auto pid = NumberIn(props, PW_KEY_SEC_PID);
      if (!pid) pid = NumberIn(props, PW_KEY_APP_PROCESS_ID);
      if (pid && int(*pid) == stream_.process_id) own_clients_.push_back(id);
    } else if (kind == PW_TYPE_INTERFACE_Node) {
      nodes_.push_back({id, NumberIn(props, PW_KEY_CLIENT_ID), TextIn(props, PW_KEY_NODE_NAME),
                        TextIn(props, PW_KEY_MEDIA_CLASS)});
    } else if (kind == PW_TYPE_INTERFACE_Profiler) {
      profiler_id_ = id;
    }
  }

  // The process's own playing stream, by name or its only one.
  std::optional<std::uint32_t> OwnNode() const {
    // The pointers reach into nodes_, which does not change while this runs.
    std::vector<const Node*> own;
    for (const Node& node : nodes_) {
      const bool ours = node.client && std::find(own_clients_.begin(), own_clients_.end(),
                                                 *node.client) != own_clients_.end();
      // The media class leaves out the process's other nodes, such as a stream that records.
      if (ours && node.media_class == "Stream/Output/Audio") own.push_back(&node);
    }
    for (const Node* node : own) {
      if (node->name == stream_.name) return node->id;
    }
    // With no match by name, a single stream is taken whatever it is called; with two or more the
    // choice would be a guess, so there is none.
    if (own.size() == 1) return own.front()->id;
    return std::nullopt;
  }

  bool ListenToTheProfiler() {
    // Set before the listener is added, because Profiled dereferences it without a test.
    own_node_ = OwnNode();
    if (!own_node_ || !profiler_id_) return false;
    profiler_ = static_cast<pw_proxy*>(pw_registry_bind(
        registry_, *profiler_id_, PW_TYPE_INTERFACE_Profiler, PW_VERSION_PROFILER, 0));
    if (profiler_ == nullptr) return false;
    static const pw_profiler_events profiler_events = [] {
      pw_profiler_events events{};
      events.version = PW_VERSION_PROFILER_EVENTS;
      events.profile = [](void* self, const spa_pod* pod) {
        static_cast<GraphQuestion*>(self)->Profiled(pod);
      };
      return events;
    }();
    pw_.proxy_add_object_listener(profiler_, &profiler_hook_, &profiler_events, this);
    return true;
  }

  // One flush of the profiler: an object a driver's cycle, its followers in it.
  void Profiled(const spa_pod* pod) {
    if (!spa_pod_is_struct(pod)) return;
    const void* body = SPA_POD_BODY_CONST(pod);
    const std::uint32_t size = SPA_POD_BODY_SIZE(pod);
    // Each object is checked to lie wholly inside the body before it is read, and the walk stops
    // at the first that does not.
    for (auto* object = static_cast<const spa_pod*>(body); spa_pod_is_inside(body, size, object);
         object = static_cast<const spa_pod*>(spa_pod_next(object))) {
      if (!spa_pod_is_object_type(object, SPA_TYPE_OBJECT_Profiler)) continue;
      const auto* driver = reinterpret_cast<const spa_pod_object*>(object);
      // The clock and the follower blocks are separate properties of one object. Both are gathered
      // before deciding, so their order does not matter.
      std::optional<GraphCycle> cycle;
      bool follows = false;
      for (const spa_pod_prop* prop = spa_pod_prop_first(&driver->body);
           spa_pod_prop_is_inside(&driver->body, SPA_POD_BODY_SIZE(driver), prop);
           prop = spa_pod_prop_next(prop)) {
        if (prop->key == SPA_PROFILER_clock) cycle = CycleOf(&prop->value);
        // Each follower has a block of its own, so a driver with three followers is tested three
        // times. The stream's own block shows that this driver's clock is the one wanted.
        if (prop->key == SPA_PROFILER_followerBlock &&
            BlockNode(&prop->value) == std::optional<std::int32_t>(std::int32_t(*own_node_))) {
          follows = true;
        }
      }
      // When one flush holds several cycles of the driver, the last one stands. Ask sees the
      // answer after the turn that delivered it.
      if (follows && cycle) answer_ = cycle;
    }
  }

  // One turn of the loop, waiting at most until the deadline.
  bool Turn() {
    // Rounded down to whole milliseconds: with 0.7 ms left the count is 0 and the question ends.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    if (left <= 0) return false;
    // One wait lasts a second at most, so 2000 ms left takes two or more turns. A turn in which
    // nothing arrives returns 0 and still counts as good; only a negative result ends the
    // question.
    return pw_loop_iterate(loop_, int(std::min<long long>(left, 1000))) >= 0;
  }

  struct Node {
    std::uint32_t id = 0;
    // None where the node names no client; OwnNode then never takes it for the process's own.
    std::optional<std::uint32_t> client;
    std::string name;
    std::string media_class;
  };

  // Held by reference: the table must outlive the question, as the static one behind PipeWire()
  // does.
  const PipeWireLibrary& pw_;
  StreamToFind stream_;
  Clock::time_point deadline_;
  pw_main_loop* main_loop_ = nullptr;
  pw_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_registry* registry_ = nullptr;
  pw_proxy* profiler_ = nullptr;
  spa_hook core_hook_{};
  spa_hook registry_hook_{};
  spa_hook profiler_hook_{};
  int sync_ = -1;
  bool synced_ = false;
  bool failed_ = false;
  std::vector<std::uint32_t> own_clients_;
  std::vector<Node> nodes_;
  std::optional<std::uint32_t> profiler_id_;
  std::optional<std::uint32_t> own_node_;
  std::optional<GraphCycle> answer_;
};

}  // namespace

// The deadline is fixed before connecting, so the time the constructor takes is no longer there
// for Ask to wait.
std::optional<GraphCycle> AskOwnStreamsCycle(const StreamToFind& stream,
                                             std::chrono::milliseconds timeout) {
  const PipeWireLibrary* pw = PipeWire();
  if (pw == nullptr) return std::nullopt;
  GraphQuestion question(*pw, stream, Clock::now() + timeout);
  return question.Ask();
}

}  // namespace host

// The calls into check_up.js, and the answers it hands back.
#include "platform/host/web/check_up_panel.h"

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <deque>
#include <utility>

#include "platform/host/web/page_bridge.h"

// clang-format off
EM_JS(void, tonalux_check_up_show, (int shown), {
  tonaluxCheckUp.show(shown !== 0);
});
EM_JS(void, tonalux_check_up_say, (const char* lines), {
  tonaluxCheckUp.say(UTF8ToString(lines));
});
EM_JS(void, tonalux_check_up_ask, (const char* asked, const char* prompt), {
  tonaluxCheckUp.ask(UTF8ToString(asked), UTF8ToString(prompt));
});
// clang-format on

namespace host::page {

namespace {

// More answers than anyone presses between two looks: the oldest are let go.
constexpr std::size_t kMostKeys = 64;
std::deque<CheckUpKey> g_keys;

constexpr std::array<std::pair<Asked, const char*>, 7> kAskedNames{{
    {Asked::Nothing, "nothing"},
    {Asked::GoOn, "go-on"},
    {Asked::Channel, "channel"},
    {Asked::Quietest, "quietest"},
    {Asked::Listen, "listen"},
    {Asked::Stopped, "stopped"},
    {Asked::Heard, "heard"},
}};

}  // namespace

void ShowCheckUp(bool shown) { tonalux_check_up_show(shown ? 1 : 0); }

void SayInCheckUp(const std::string& lines) { tonalux_check_up_say(lines.c_str()); }

void AskInCheckUp(Asked asked, const std::string& prompt) {
  g_keys.clear();
  for (const auto& [each, name] : kAskedNames) {
    if (each == asked) tonalux_check_up_ask(name, prompt.c_str());
  }
}

std::optional<CheckUpKey> AwaitCheckUpKey(std::string_view keys, double until_s) {
  for (;;) {
    while (!g_keys.empty()) {
      const CheckUpKey key = g_keys.front();
      g_keys.pop_front();
      if (key.key == kLeaves || keys.find(key.key) != std::string_view::npos) return key;
    }
    if (std::isinf(until_s)) {
      AwaitEvent(-1);
      continue;
    }
    const double left_s = until_s - AudioNow();
    if (left_s <= 0) return std::nullopt;
    AwaitEvent(left_s * 1e3);
  }
}

}  // namespace host::page

// From check_up.js: an answer, `age_ms` after its event happened.
extern "C" EMSCRIPTEN_KEEPALIVE void tonalux_check_up_key(int key, double age_ms) {
  using host::page::g_keys;
  if (g_keys.size() == host::page::kMostKeys) g_keys.pop_front();
  g_keys.push_back({char(key), host::page::AudioNow() - age_ms / 1e3});
  host::page::Wake();
}

// The calls into page.js, through emscripten's EM_JS.
#include "platform/host/web/page_bridge.h"

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/host/audio/settings_words.h"

// clang-format off
EM_JS(char*, tonalux_query, (), {
  const text = location.search;
  const bytes = lengthBytesUTF8(text) + 1;
  const copy = _malloc(bytes);
  stringToUTF8(text, copy, bytes);
  return copy;
});
EM_JS(void, tonalux_show_picture, (const std::uint8_t* frame, int width, int height, int left,
                                   int top, int dirty_width, int dirty_height), {
  Module.page.showPicture(frame, width, height, left, top, dirty_width, dirty_height);
});
EM_JS(void, tonalux_shown_rows_changed, (int first_row, int last_row), {
  Module.page.shownRowsChanged(first_row, last_row);
});
EM_JS(int, tonalux_canvas_width, (), {
  return Module.page.canvasSize()[0];
});
EM_JS(int, tonalux_canvas_height, (), {
  return Module.page.canvasSize()[1];
});
EM_JS(void, tonalux_show_line, (const char* text, int refusal), {
  Module.page.showLine(UTF8ToString(text), refusal !== 0);
});
EM_ASYNC_JS(int, tonalux_await_start, (const double* words, int count, double ms), {
  return await Module.page.awaitStart(Array.from(HEAPF64.subarray(words >> 3, (words >> 3) + count)),
                                      ms);
});
EM_JS(int, tonalux_start_checks_sound, (), {
  return Module.page.startChecksSound() ? 1 : 0;
});
EM_ASYNC_JS(void, tonalux_await_event, (double ms), {
  await Module.page.awaitEvent(ms);
});
EM_JS(void, tonalux_wake, (), {
  Module.page.wake();
});
EM_JS(double, tonalux_audio_now, (), {
  return Module.page.audioNow();
});
EM_JS(double, tonalux_context_latency, (), {
  return Module.page.contextLatency();
});
EM_JS(void, tonalux_post_tone, (double sample, double divisor), {
  Module.page.postTone(sample, divisor);
});
EM_JS(void, tonalux_post_voiced_tone, (double sample, double divisor, const double* voice), {
  Module.page.postTone(sample, divisor, ...HEAPF64.subarray(voice >> 3, (voice >> 3) + 3));
});
EM_JS(int, tonalux_start_checks_up, (), {
  return Module.page.startChecksUp() ? 1 : 0;
});
EM_JS(int, tonalux_hidden, (), {
  return Module.page.hidden() ? 1 : 0;
});
EM_JS(void, tonalux_run_ended, (int code), {
  Module.page.runEnded(code);
});
EM_JS(void, tonalux_offer_ear, (const char* name), {
  Module.page.offerEar(UTF8ToString(name));
});
EM_JS(char*, tonalux_chosen_ear, (), {
  const text = Module.page.chosenEar();
  const bytes = lengthBytesUTF8(text) + 1;
  const copy = _malloc(bytes);
  stringToUTF8(text, copy, bytes);
  return copy;
});
EM_ASYNC_JS(void, tonalux_set_sound, (const double* words, int count), {
  await Module.page.setSound(Array.from(HEAPF64.subarray(words >> 3, (words >> 3) + count)));
});
EM_JS(char*, tonalux_page_text, (const char* what), {
  const text = String(Module.page.text(UTF8ToString(what)));
  const bytes = lengthBytesUTF8(text) + 1;
  const copy = _malloc(bytes);
  stringToUTF8(text, copy, bytes);
  return copy;
});
EM_JS(void, tonalux_keep_record, (const char* line), {
  Module.page.keepRecord(UTF8ToString(line));
});
// clang-format on

namespace host::page {

std::string Query() {
  const std::unique_ptr<char, decltype(&std::free)> text(tonalux_query(), &std::free);
  return text ? std::string(text.get()) : std::string();
}

void ShowPicture(std::span<const std::uint8_t> frame, int width, int height, CanvasRect dirty) {
  if (frame.size() != std::size_t(width) * std::size_t(height) * 4) return;
  tonalux_show_picture(frame.data(), width, height, dirty.left, dirty.top, dirty.width,
                       dirty.height);
}

void ShownRowsChanged(int first_row, int last_row) {
  tonalux_shown_rows_changed(first_row, last_row);
}

CanvasPixels CanvasSize() { return {tonalux_canvas_width(), tonalux_canvas_height()}; }

void ShowLine(const std::string& text, LineKind kind) {
  tonalux_show_line(text.c_str(), kind == LineKind::Refusal ? 1 : 0);
}

Start AwaitStart(const AudioSettings& settings, double ms) {
  const AudioSettingsWords words = WordsOf(settings);
  const int rate = tonalux_await_start(words.data(), int(words.size()), ms);
  const Wanted wanted = tonalux_start_checks_sound() != 0 ? Wanted::SoundCheck
                        : tonalux_start_checks_up() != 0  ? Wanted::CheckUp
                                                          : Wanted::Run;
  return {wanted, rate};
}

void AwaitEvent(double ms) { tonalux_await_event(ms); }
void Wake() { tonalux_wake(); }
double AudioNow() { return tonalux_audio_now(); }
double ContextLatencyS() { return tonalux_context_latency(); }
void PostTone(double sample, std::uint32_t divisor) { tonalux_post_tone(sample, double(divisor)); }
void PostTone(double sample, std::uint32_t divisor, const ToneVoice& voice) {
  const ToneVoiceWords words = WordsOf(voice);
  tonalux_post_voiced_tone(sample, double(divisor), words.data());
}
bool Hidden() { return tonalux_hidden() != 0; }
void RunEnded(int exit_code) { tonalux_run_ended(exit_code); }

void KeepRecord(const std::string& line) { tonalux_keep_record(line.c_str()); }

namespace {

std::string PageText(const char* what) {
  const std::unique_ptr<char, decltype(&std::free)> text(tonalux_page_text(what), &std::free);
  return text ? std::string(text.get()) : std::string();
}

}  // namespace

std::string SetupName() { return PageText("setup"); }
Browser BrowserNamed() { return {PageText("browser"), PageText("browser-version")}; }

namespace {

constexpr std::array<std::pair<Ear, const char*>, 3> kEarNames{
    {{Ear::Left, "left"}, {Ear::Right, "right"}, {Ear::Both, "both"}}};

}  // namespace

void OfferEar(Ear ear) {
  for (const auto& [each, name] : kEarNames) {
    if (each == ear) tonalux_offer_ear(name);
  }
}

Ear ChosenEar(Ear otherwise) {
  const std::unique_ptr<char, decltype(&std::free)> chosen(tonalux_chosen_ear(), &std::free);
  for (const auto& [ear, name] : kEarNames) {
    if (std::string_view(chosen.get()) == name) return ear;
  }
  return otherwise;
}

void SetSound(const AudioSettings& settings) {
  const AudioSettingsWords words = WordsOf(settings);
  tonalux_set_sound(words.data(), int(words.size()));
}

}  // namespace host::page

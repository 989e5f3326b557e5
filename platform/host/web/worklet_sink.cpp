// Speaker changes to the worklet's samples.
#include "platform/host/web/worklet_sink.h"

#include <cmath>

#include "platform/host/web/page_bridge.h"

namespace host {

namespace {

constexpr double kSecondsPerNano = 1e-9;
// An event placed closer than this to what the worklet renders now may miss
// its sample: the mapping starts afresh behind the delay.
constexpr double kLeastLeadS = 0.003;

}  // namespace

void WorkletSink::Play(const machine::SpeakerEvent& event) {
  const double sound_now = page::AudioNow();
  const double delay_s = std::chrono::duration<double>(kWorkletDelay).count();
  const auto placed = [&](const Anchor& anchor) {
    return anchor.sound_s + double(event.at - anchor.at) * kSecondsPerNano;
  };
  // One mapping for the whole run keeps every step its exact length; it is
  // made afresh at the start, after a pause (which holds the run's clock but
  // not the sound's), and when the two clocks have drifted by the delay.
  if (!anchor_ || placed(*anchor_) < sound_now + kLeastLeadS ||
      placed(*anchor_) > sound_now + 3 * delay_s) {
    const double behind_s = double(clock_.ReadNs() - event.at) * kSecondsPerNano;
    anchor_ = Anchor{event.at, sound_now + delay_s - behind_s};
  }
  page::PostTone(std::round(placed(*anchor_) * rate_), event.divisor);
}

std::optional<std::chrono::nanoseconds> WorkletSink::Latency() const {
  return kWorkletDelay + std::chrono::round<std::chrono::nanoseconds>(
                             std::chrono::duration<double>(page::ContextLatencyS()));
}

OutputSetup WorkletSink::Setup() const {
  OutputSetup setup;
  setup.reported_latency_ms = page::ContextLatencyS() * 1000;
  return setup;
}

}  // namespace host

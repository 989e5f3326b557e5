// The whole hearing test with the rising sweep run to the end, headless: 260 s
// of virtual time.
#include "app/hearing_test.h"
#include "bench/bench_timing.h"
#include "platform/host/headless/headless_host.h"
#include "platform/host/headless/key_script.h"

int main() {
  host::HeadlessConfig config;
  config.keys = std::get<std::vector<host::ScriptedKey>>(host::ParseKeyScript("1@2000 x@270000"));
  double virtual_s = 0;
  const auto ms = WallMsOfRuns(200, [&] {
    const host::HeadlessResult result = host::RunHeadless(config, ProgramMain);
    virtual_s = double(result.end) / 1e9;
  });
  std::printf("virtual time of the run: %.1f s\n", virtual_s);
  ReportSpread("full rising sweep run to the end, headless", ms, "ms", 200);
}

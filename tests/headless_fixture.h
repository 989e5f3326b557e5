// Running small programs, and the hearing test, on the headless host.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "platform/host/headless/headless_host.h"
#include "platform/host/headless/key_script.h"
#include "tests/call_site.h"

namespace testing_pc {

using host::HeadlessConfig;
using host::HeadlessResult;
using host::kNanosPerMs;

inline std::vector<host::ScriptedKey> Keys(std::string_view script) {
  auto parsed = host::ParseKeyScript(script);
  if (const auto* error = std::get_if<host::ScriptError>(&parsed)) {
    ADD_FAILURE() << error->message;
    return {};
  }
  return std::get<std::vector<host::ScriptedKey>>(parsed);
}

inline HeadlessConfig WithKeys(std::string_view script, HeadlessConfig config = {}) {
  config.keys = Keys(script);
  return config;
}

// How a run is expected to end. Anything else fails the test: a run the host
// cut short never reached the assertions at the end of its program.
enum class RunEnd {
  Returned,   // the program ran to its last statement
  Exited,     // the program ended itself with a code (the end service, Ctrl-Break)
  OutOfKeys,  // the host had no key left for a program waiting for one
  TimeLimit,  // the host's clock passed the run's limit
};

inline const char* Describe(RunEnd end) {
  switch (end) {
    case RunEnd::Returned: return "the program returned";
    case RunEnd::Exited: return "the program ended itself with a code";
    case RunEnd::OutOfKeys: return "the host ran out of keys";
    case RunEnd::TimeLimit: return "the host's time limit passed";
  }
  return "?";
}

inline HeadlessResult RunOnPc(const std::function<void()>& program, const HeadlessConfig& config,
                              RunEnd expected,
                              testing_site::CallSite where = testing_site::CallSite::Here()) {
  bool returned = false;
  HeadlessResult result = host::RunHeadless(config, [&] {
    program();
    returned = true;
  });
  RunEnd actual = RunEnd::Exited;
  if (result.stop == host::HostStop::OutOfKeys) actual = RunEnd::OutOfKeys;
  if (result.stop == host::HostStop::TimeLimit) actual = RunEnd::TimeLimit;
  if (returned) actual = RunEnd::Returned;
  if (actual != expected) {
    ADD_FAILURE_AT(where.file, where.line)
        << "the run ended otherwise than expected: " << Describe(actual) << " (exit code "
        << (result.exit_code ? std::to_string(*result.exit_code) : "none") << ", at "
        << result.end / kNanosPerMs << " ms), where " << Describe(expected) << " was expected";
  }
  return result;
}

inline HeadlessResult RunOnPc(const std::function<void()>& program,
                              const HeadlessConfig& config = {},
                              testing_site::CallSite where = testing_site::CallSite::Here()) {
  return RunOnPc(program, config, RunEnd::Returned, where);
}

inline HeadlessResult RunOnPc(const std::function<void()>& program, RunEnd expected,
                              testing_site::CallSite where = testing_site::CallSite::Here()) {
  return RunOnPc(program, {}, expected, where);
}

// The text of a row of the final screen, trailing blanks cut.
inline std::string RowText(const host::Screen& screen, int row) {
  std::string text = screen.RowText(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

inline double Ms(machine::Nanos t) { return double(t) / double(kNanosPerMs); }

}  // namespace testing_pc

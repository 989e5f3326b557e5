// Running small programs, and the hearing test, on the headless host.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "platform/host/headless/headless_host.h"
#include "platform/host/headless/key_script.h"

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

inline HeadlessResult RunOnPc(const std::function<void()>& program,
                              const HeadlessConfig& config = {}) {
  return host::RunHeadless(config, program);
}

// The text of a row of the final screen, trailing blanks cut.
inline std::string RowText(const host::Screen& screen, int row) {
  std::string text = screen.RowText(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

inline double Ms(machine::Nanos t) { return double(t) / double(kNanosPerMs); }

}  // namespace testing_pc

// What a headless run leaves: its final screen as text and a JSON report.
#pragma once

#include <string>

#include "platform/host/headless/headless_host.h"

namespace host {

// The screen's 25 rows as UTF-8 text, trailing blanks cut, each row ending in a newline.
std::string ScreenText(const Screen& screen);

std::string JsonReport(const HeadlessResult& result);

}  // namespace host

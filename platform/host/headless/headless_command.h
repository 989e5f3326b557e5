// tonalux --headless: a whole run on the virtual clock, from the command line.
#pragma once

#include <functional>

#include "platform/host/core/settings.h"

namespace host {

int RunHeadlessCommand(const Options& options, const std::function<void()>& program);

}  // namespace host

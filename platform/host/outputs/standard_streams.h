// The guard for standard streams the process was started with closed.
#pragma once

namespace host {

// Gives a closed standard input or error the null device, so that no file
// opened later takes its number, and with it what is written to the stream.
void HoldClosedStandardStreams();

}  // namespace host

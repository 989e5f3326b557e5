// The exit codes of tonalux, every host's and the page's: the constants the
// hosts end with, and the list --help gives of them.
#pragma once

#include <string_view>

namespace host {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitUsage = 2;           // bad options or input
inline constexpr int kExitHostStopped = 3;     // the headless host ended the run
inline constexpr int kExitNoAudio = 4;         // no usable audio device
inline constexpr int kExitWriteFailed = 5;     // an output could not be written
inline constexpr int kExitWindowClosed = 6;    // the window was closed during the test
inline constexpr int kExitInternalError = 70;  // a fault of tonalux itself
// The program's own: its run-time error, and the end by the Break key.
inline constexpr int kExitProgramError = 203;
inline constexpr int kExitBreak = 255;

struct ExitCodeMeaning {
  int code;
  std::string_view meaning;  // lines of at most 72 columns
};

// Every exit code, in the order --help lists them.
inline constexpr ExitCodeMeaning kExitCodeMeanings[] = {
    {kExitSuccess, "done"},
    {kExitBreak, "ended by Ctrl-C (the Break key)"},
    {kExitProgramError, "the program's own run-time error"},
    {kExitUsage, "bad options or input"},
    {kExitHostStopped,
     "the headless host ended the run: the key script ran out, or the run\nreached --max-ms"},
    {kExitNoAudio, "no usable audio device (--audio none runs silently)"},
    {kExitWriteFailed, "an output could not be written"},
    {kExitWindowClosed, "the window was closed during the test"},
    {kExitInternalError, "internal error"},
};

}  // namespace host

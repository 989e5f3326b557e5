// The hearing test: its four state variables and its procedures.
#pragma once

#include "platform/platform.h"

// The tone of the current step in Hz; when a sweep has stopped, its result.
extern Integer Freq;
// The last character read at the menu.
extern char Key;
// False after the rising sweep, true after the falling one.
extern bool HighToLow;
// Whether each step writes its frequency.
extern bool ShowFreq;

void OpenProgram();
void Menu();
void RisingSweep();
void FallingSweep();
void WriteResult();
void WriteVerdict();
void ClosingWait();
[[noreturn]] void CloseProgram();

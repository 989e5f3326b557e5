// The run of the hearing test, from the user's screen back to the user's screen.
#include "app/hearing_test.h"

Integer Freq = 0;
char Key = 0;
bool HighToLow = false;
bool ShowFreq = true;

void ProgramMain() {
  OpenProgram();
  Menu();
  WriteResult();
  WriteVerdict();
  ClosingWait();
  CloseProgram();
}

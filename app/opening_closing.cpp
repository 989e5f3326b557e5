// The opening banner, the closing wait and the way out of a normal run.
#include "app/hearing_test.h"
#include "screen/screen.h"

namespace {

constexpr std::string_view kBannerLine1 =
    "-=\xF0 TONALUX \xF0=- v1.0  Shareware by Quietbit Software.  Not a medical device!";
constexpr std::string_view kBannerLine2 =
    "If you find it useful, register it: send $5 and a postcard to the author.";
constexpr std::string_view kFarewell =
    "\x10 Thanks for using \xAF Tonalux! \xAE \xB3 Let other people hear about this. \x11";

static_assert(kBannerLine1.size() <= 79, "the menu must fall on row 3");
static_assert(kFarewell.size() == 69);

}  // namespace

void OpenProgram() {
  InitScreenToolkit();
  SaveScreenState();
  SetColors(14, 24);
  WipeUp();
  PutText(kBannerLine1);
  PutLine();
  PutText(kBannerLine2);
  PutLine();
}

void ClosingWait() {
  FlushKeys();
  SetColors(3, 24);
  SpinUntilKey();
}

void CloseProgram() {
  TextAttr = Byte(SavedAttr);
  WipeDown();
  RestoreScreenState();
  WriteCentered(kFarewell);
  Halt(0);
}

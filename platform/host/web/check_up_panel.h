// The check-up's part of the page, beside the screen (page/check_up.js): what
// it says, what it asks, and the answers' keys and buttons as they come,
// each with its time on the sound's clock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host::page {

// What the panel asks for, and so which keys and buttons it offers; Esc,
// which leaves the check-up, is offered with each.
enum class Asked {
  Nothing,   // a run of the program: the panel steps aside for the screen
  GoOn,      // Space goes on
  Channel,   // L, R, B or N
  Quietest,  // 1, 2 or 3
  Listen,    // no answer yet: the tones play
  Stopped,   // Space the moment the tone stops
  Heard,     // Space at each tone heard
};

// The panel shown for a check-up, or put away after it.
void ShowCheckUp(bool shown);
// Lines the check-up says, after those before.
void SayInCheckUp(const std::string& lines);
// The question, its prompt on a line of its own; the keys asked before it
// and not yet taken are dropped.
void AskInCheckUp(Asked asked, const std::string& prompt);

// An answer: its key ('l', 'r', 'b', 'n', '1', '2', '3', ' ', or kLeaves),
// and when it was pressed, on the sound's clock as AudioNow has it.
inline constexpr char kLeaves = 0x1b;
struct CheckUpKey {
  char key = 0;
  double at_s = 0;
};
// The next answer among `keys` (Esc is always one), waiting until the
// sound's clock reaches `until_s`; none at it.
std::optional<CheckUpKey> AwaitCheckUpKey(std::string_view keys, double until_s);

}  // namespace host::page

// The check-up's own picture in the window between runs: the host's lines
// in the VGA's text mode and the PC's colours, drawn as a screen of the
// host's, never through the program's video memory.
#pragma once

#include <deque>
#include <string>

#include "platform/host/core/screen_capture.h"

namespace host {

// What the check-up has said so far, and the question it waits on.
class CheckUpPage {
 public:
  // Lines, a paragraph; a long line is wrapped at the page's width, and a
  // step's first paragraph stands out. Text after the last line end is a
  // question, at the foot with the cursor after it, until the answer ends
  // its line.
  void Say(const std::string& text);

  // The page as a screen of the text mode.
  Screen Draw() const;

 private:
  struct Line {
    std::string text;  // code page 437
    Byte attr;
  };
  void Add(std::string text, Byte attr);

  std::deque<Line> lines_;  // the newest last
  std::string question_;    // code page 437
};

}  // namespace host

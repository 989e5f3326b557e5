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
  // Whole lines, a paragraph; a long line is wrapped at the page's width.
  // A step's first paragraph stands out.
  void Say(const std::string& lines);
  // The question on its own line at the foot, the cursor after it.
  void Ask(const std::string& question);
  // The question answered: it joins the lines, with the answer.
  void Answered(const std::string& answer);

  // The page as a screen of the text mode.
  Screen Draw() const;

 private:
  struct Line {
    std::string text;  // code page 437
    Byte attr;
  };
  void Add(std::string text, Byte attr);

  std::deque<Line> lines_;  // the newest last
  std::string question_;
};

}  // namespace host

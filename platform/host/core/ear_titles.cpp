// The ear titles' words.
#include "platform/host/core/ear_titles.h"

namespace host {

std::string EarNamed(Ear ear) {
  switch (ear) {
    case Ear::Left: return "left ear";
    case Ear::Right: return "right ear";
    // Leaves the switch for the return below it, so every path out of the function returns a name.
    case Ear::Both: break;
  }
  return "both ears";
}

std::string TestingTitle(Ear ear) { return "tonalux: " + EarNamed(ear); }

std::string TestedTitle(Ear ear, NextRun next) {
  const std::string tested = "tonalux: " + EarNamed(ear) + " tested";
  // With no next run no test keys are offered, so this comes before the choice by ear.
  if (next == NextRun::None) return tested + ", finished; a key closes the window";
  switch (ear) {
    case Ear::Left: return tested + "; R tests the right ear, L left, B both, another key closes";
    case Ear::Right: return tested + "; L tests the left ear, R right, B both, another key closes";
    case Ear::Both: break;
  }
  return tested + "; L tests the left ear, R the right, B both, another key closes";
}

}  // namespace host

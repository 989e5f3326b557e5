// Timing a piece of work by wall clock, best of several runs, with its goal.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

inline double BestWallMs(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

inline void ReportAgainstGoal(const char* what, double value, const char* unit, double goal) {
  std::printf("%-60s %10.3f %s  (goal: under %g %s) %s\n", what, value, unit, goal, unit,
              value < goal ? "ok" : "MISSED");
}

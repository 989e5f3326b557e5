// Timing pieces of work by wall clock, and each figure printed beside its goal
// on a line of its own that scripts/bench.sh gathers into one table.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

using BenchClock = std::chrono::steady_clock;

inline double MsSince(BenchClock::time_point start) {
  return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

// The wall time of each of several runs of the work, after one run to warm up.
inline std::vector<double> WallMsOfRuns(int runs, const std::function<void()>& work) {
  work();
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = BenchClock::now();
    work();
    ms.push_back(MsSince(start));
  }
  return ms;
}

struct Spread {
  double mean = 0;
  double p99 = 0;
  double worst = 0;
};

// The mean, the 99th percentile (nearest rank) and the worst of the samples.
inline Spread SpreadOf(std::vector<double> samples) {
  Spread s;
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  s.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / double(samples.size());
  const auto rank = std::size_t(std::ceil(0.99 * double(samples.size())));
  s.p99 = samples[std::max<std::size_t>(rank, 1) - 1];
  s.worst = samples.back();
  return s;
}

// One figure and its goal, which it meets when under it. The line is
// "figure", what, value, unit, goal and PASS or MISS, separated by tabs.
inline bool ReportAgainstGoal(const std::string& what, double value, const char* unit,
                              double goal) {
  const bool pass = value < goal;
  std::printf("figure\t%s\t%.3f\t%s\t%g\t%s\n", what.c_str(), value, unit, goal,
              pass ? "PASS" : "MISS");
  std::fflush(stdout);
  return pass;
}

// A figure measured many times: its mean, p99 and worst, each against the goal.
inline void ReportSpread(const std::string& what, const std::vector<double>& samples,
                         const char* unit, double goal) {
  const Spread s = SpreadOf(samples);
  const std::string of = " (" + std::to_string(samples.size()) + ")";
  ReportAgainstGoal(what + ", mean" + of, s.mean, unit, goal);
  ReportAgainstGoal(what + ", p99" + of, s.p99, unit, goal);
  ReportAgainstGoal(what + ", worst" + of, s.worst, unit, goal);
}

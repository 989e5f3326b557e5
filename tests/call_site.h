// Where a test helper was called from, so that the failures it reports point
// at the test's own line. std::source_location would do, but clang 14 with
// libstdc++ 12 lacks it.
#pragma once

namespace testing_site {

struct CallSite {
  // As a default argument, these name the line of the call.
  static constexpr CallSite Here(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return {file, line};
  }
  const char* file;
  int line;
};

}  // namespace testing_site

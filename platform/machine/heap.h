// The program's heap: a size limit and a ledger of what is taken.
#pragma once

#include <cstddef>

namespace machine {

struct HeapLedger {
  std::size_t limit = 0;
  std::size_t in_use = 0;
  std::size_t live_blocks = 0;
  std::size_t takes = 0;
  // Blocks from an earlier run of the machine are not counted against this one.
  unsigned generation = 0;
};

}  // namespace machine

// The nearest name by edit distance, for "did you mean" in a refusal.
#include "platform/host/options/nearest_name.h"

#include <algorithm>
#include <vector>

namespace host {

// The optimal string alignment distance, row by row: three rows suffice to see
// a swap of neighbours.
std::size_t EditDistance(std::string_view from, std::string_view to) {
  std::vector<std::size_t> before(to.size() + 1), above(to.size() + 1), row(to.size() + 1);
  for (std::size_t j = 0; j <= to.size(); ++j) above[j] = j;
  for (std::size_t i = 1; i <= from.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= to.size(); ++j) {
      const std::size_t replace = above[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1);
      row[j] = std::min({above[j] + 1, row[j - 1] + 1, replace});
      if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    before.swap(above);
    above.swap(row);
  }
  return above[to.size()];
}

std::optional<std::string> NearestName(std::string_view word, std::span<const std::string> names) {
  // A word that begins one name alone is that name cut short: --vol is --volume.
  std::optional<std::string> nearest;
  for (const std::string& name : names) {
    if (word.size() < kMostEdits || !name.starts_with(word)) continue;
    if (nearest) {
      nearest.reset();
      break;
    }
    nearest = name;
  }
  if (nearest) return nearest;
  std::size_t best = std::min(kMostEdits + 1, word.size());
  for (const std::string& name : names) {
    const std::size_t edits = EditDistance(word, name);
    if (edits < best) best = edits, nearest = name;
  }
  return nearest;
}

}  // namespace host

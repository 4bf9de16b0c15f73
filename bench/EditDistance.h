// The edit distance between two texts in UTF-16 units (Hangul syllables and Latin letters one each),
// as the accuracy tools count recognition errors.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace bench_text {

inline size_t editDistance(const std::u16string& x, const std::u16string& y) {
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

}  // namespace bench_text

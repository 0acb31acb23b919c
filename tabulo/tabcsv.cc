// The distance table as CSV.
#include "tabcsv.h"

#include <cstring>

#include "quote.h"

// The size check comes first, so an index past the last name yields an empty string, not a read
// outside the vector.
static std::string label(const std::vector<const char*>& labels, long long i) {
  return (size_t)i < labels.size() ? csvquote(labels[(size_t)i])
                                   : std::string();
}

void csvtable(FILE* out, const std::vector<const char*>& labels,
              float* const* rows, long long m) {
  std::fputs("\"\"", out);
  for (long long j = 0; j < m; j++) {
    std::fputc(',', out);
    std::fputs(label(labels, j).c_str(), out);
  }
  std::fputc('\n', out);
  for (long long i = 1; i <= m; i++) {
    std::fputs(label(labels, i - 1).c_str(), out);
    for (long long j = 1; j <= m; j++) {
      // Stays zero on the diagonal; with m of 1 rows is never read.
      float v = 0.0f;
      if (i < j) v = rows[i - 1][j - i - 1];
      // Cell (3, 1) reads rows[0][1], just as cell (1, 3) does.
      if (i > j) v = rows[j - 1][i - j - 1];
      std::fprintf(out, ",%.4f", (double)v);
    }
    std::fputc('\n', out);
  }
}

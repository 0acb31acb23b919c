// The distance table as CSV.
#include "tabcsv.h"

#include <cstring>

#include "quote.h"
#include "tabulo.h"

// The size check comes first, so an index past the last name yields an empty string, not a read
// outside the vector.
static std::string label(const std::vector<const char*>& labels, long long i) {
  return (size_t)i < labels.size() ? csvquote(labels[(size_t)i])
                                   : std::string();
}

namespace {

/* The CSV rows through the table's block buffer. */
struct csvout : rowout {
  explicit csvout(FILE* f) : rowout(f) {}
  void text(const std::string& s) {
    if (s.size() > sizeof buf) {
      flush();
      std::fwrite(s.data(), 1, s.size(), fp);
      return;
    }
    room(s.size());
    std::memcpy(buf + len, s.data(), s.size());
    len += s.size();
  }
  void put(char c) {
    room(1);
    buf[len++] = c;
  }
  /* ",%.4f" of v: "%7.4f" as cellfmt writes it, less the blanks it puts
   * before a shorter number. */
  void csvcell(float v) {
    room(cellmax + 1);
    buf[len++] = ',';
    if (v == nodistance) return;
    char* at = buf + len;
    size_t n = cellfmt(at, v), skip = 0;
    while (skip < n && at[skip] == ' ') skip++;
    if (skip) std::memmove(at, at + skip, n - skip);
    len += n - skip;
  }
};

}  // namespace

long long csvtable(FILE* out, const std::vector<const char*>& labels,
                   float* const* rows, long long m) {
  csvout o(out);
  o.text("\"\"");
  for (long long j = 0; j < m; j++) {
    o.put(',');
    o.text(label(labels, j));
  }
  o.put('\n');
  long long missing = 0;
  /* Left of the diagonal, row i is column i of the stored rows: the cell
   * some columns ahead is fetched early, as the text layouts do. */
  const long long ahead = 16;
  for (long long i = 1; i <= m; i++) {
    o.text(label(labels, i - 1));
    for (long long j = 1; j < i; j++) {
      if (j + ahead < i)
        __builtin_prefetch(&rows[j + ahead - 1][i - j - ahead - 1]);
      o.csvcell(rows[j - 1][i - j - 1]);
    }
    o.csvcell(0.0f);
    for (long long j = i + 1; j <= m; j++) {
      float v = rows[i - 1][j - i - 1];
      if (v == nodistance) missing++;
      o.csvcell(v);
    }
    o.put('\n');
  }
  o.flush();
  return missing;
}

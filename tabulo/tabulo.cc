// tabulo: sorts mapgap output into a table of maps.
#include "tabulo.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

#include "drloop.h"
#include "frame.h"
#include "mapcache.h"
#include "numtext.h"
#include "tabcsv.h"

bool lowleft = true;
bool upright = false;
bool full = false;
bool diagzero = true;
bool nameflg = false;
bool countflg = false;
bool csvflg = false;

namespace {
/* "00" to "99", two bytes each. */
struct pairtable {
  char d[200];
  constexpr pairtable() : d() {
    for (int i = 0; i < 100; i++) {
      d[2 * i] = (char)('0' + i / 10);
      d[2 * i + 1] = (char)('0' + i % 10);
    }
  }
};
constexpr pairtable digitpairs;
}  // namespace

/*
 * A distance below 100 (most are below 1) is written here without calls:
 * its digits are those of u = |v * 10^4| rounded as fixedfmt() rounds it,
 * u < 10^6 giving one or two before the point, behind the sign of v and
 * the blanks up to seven columns.  Everything else is fixedfmt()'s.
 */
size_t cellfmt(char* out, float v) {
  double d = v;
  if (std::fabs(d) < 100) {
    /* nearbyint() of t, |t| < 2^52, in the current rounding mode as it
     * rounds, without the call: the sum with 2^52 (or the difference) has
     * no bits below the units */
    double t = d * 1e4, big = 4503599627370496.0;
    double r = t >= 0 ? (t + big) - big : (t - big) + big;
    uint32_t u = (uint32_t)std::fabs(r);
    if (u < 1000000) {
      bool neg = std::signbit(d);
      size_t len = (size_t)neg + (u >= 100000 ? 7 : 6);
      size_t total = len < 7 ? 7 : len;
      uint32_t whole = u / 10000, frac = u % 10000;
      std::memset(out, ' ', 8);
      char* q = out + total - 5;
      std::memcpy(q + 1, digitpairs.d + 2 * (frac / 100), 2);
      std::memcpy(q + 3, digitpairs.d + 2 * (frac % 100), 2);
      *q = '.';
      if (whole >= 10) {
        q -= 2;
        std::memcpy(q, digitpairs.d + 2 * whole, 2);
      } else {
        *--q = (char)('0' + whole);
      }
      if (neg) q[-1] = '-';
      return total;
    }
  }
  return fixedfmt(out, cellmax, v, 7, 4);
}

namespace {

/* The distance list: values in input order, in blocks. */
const size_t blockvals = 4096;
struct distblock {
  float val[blockvals];
  size_t count;
};

/* What testonly.tabmalloc gives, released with free. */
template <class T>
using tabptr = std::unique_ptr<T, freer>;

/* An allocator for the table's row index through testonly.tabmalloc, so
 * that the tests can make it fail. */
template <class T>
struct taballoc {
  typedef T value_type;
  taballoc() = default;
  template <class U>
  taballoc(const taballoc<U>&) {}
  T* allocate(size_t n) {
    void* p = testonly.tabmalloc(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return (T*)p;
  }
  void deallocate(T* p, size_t) { std::free(p); }
  bool operator==(const taballoc&) const { return true; }
  bool operator!=(const taballoc&) const { return false; }
};

/* Everything the run holds; released when the run ends or unwinds. */
struct tabstate final : drsink {
  /* The distances in input order; the front block goes as soon as its
   * values are in the table, so the two never take twice the memory. */
  std::deque<tabptr<distblock>> blocks;
  distblock* tail = nullptr;  // blocks.back(), the one being filled
  std::vector<ownedstr> names;
  /* rows[i - 1]: row i of the upper triangle, each from tabmalloc. */
  std::vector<float*, taballoc<float*>> rows;

  ~tabstate() {
    for (float* r : rows) std::free(r);
  }

  void name(const char* nm, long long n) override;
  void dist(const drrec& r, long long n) override {
    if (!tail || tail->count == blockvals) newblock(n);
    tail->val[tail->count++] = r.temp_f;
  }
  /* Out of line, so that the common path of dist() saves no registers. */
  __attribute__((noinline)) void newblock(long long n);
};

/* Appends a copy of name to the name list. */
void tabstate::name(const char* nm, long long n) {
  size_t len = std::strlen(nm) + 1;
  ownedstr copy((char*)testonly.tabmalloc(len));
  if (!copy) drnomem(n);
  std::memcpy(copy.get(), nm, len);
  try {
    names.push_back(std::move(copy));
  } catch (const std::bad_alloc&) {
    drnomem(n);
  }
}

void tabstate::newblock(long long n) {
  tabptr<distblock> b((distblock*)testonly.tabmalloc(sizeof(distblock)));
  if (!b) drnomem(n);
  b->count = 0;
  tail = b.get();
  try {
    blocks.push_back(std::move(b));
  } catch (const std::bad_alloc&) {
    drnomem(n);
  }
}

void printflist(const tabstate& s) {
  long long k = 0;
  for (const auto& b : s.blocks)
    for (size_t i = 0; i < b->count; i++)
      std::fprintf(stderr, "%lld:  %f\n", ++k, (double)b->val[i]);
}

/* D(i, j): the stored value for i < j, its mirror for i > j, 0 for i = j. */
float dist(float** rows, long long i, long long j) {
  if (i == j) return 0.0f;
  if (i < j) return rows[i - 1][j - i - 1];
  return rows[j - 1][i - j - 1];
}

}  // namespace

/* The strict upper triangle of m maps, row by row in input order, into
 * s.rows; each block of the list is released once its values are in the
 * table. */
static void buildtable(tabstate& s, long long m) {
  if (m < 2) return;
  try {
    s.rows.reserve((size_t)(m - 1));
  } catch (const std::bad_alloc&) {
    std::fputs("Error: Couldn't get memory for table\n", stderr);
    leave(st_nomem);
  }
  size_t at = 0;
  const distblock* cur = s.blocks.front().get();
  for (long long i = 1; i < m; i++) {
    float* row = (float*)testonly.tabmalloc((size_t)(m - i) * sizeof(float));
    if (!row) {
      std::fprintf(stderr, "Error: Couldn't get mem for %lldth row of table\n",
                   i);
      leave(st_nomem);
    }
    s.rows.push_back(row);  // within the room reserved
    for (long long j = 0; j < m - i; j++) {
      if (at == cur->count) {
        s.blocks.pop_front();
        cur = s.blocks.front().get();
        at = 0;
      }
      row[j] = cur->val[at++];
    }
  }
  s.blocks.clear();
  s.tail = nullptr;
}

/* -x: the table as CSV, and the warning on the pairs left empty. */
static void writecsv(const tabstate& s, long long n, long long m, FILE* out) {
  std::vector<const char*> labels;
  for (const ownedstr& e : s.names) labels.push_back(e.get());
  long long missing = n > 0 ? csvtable(out, labels, s.rows.data(), m) : 0;
  if (missing)
    std::fprintf(stderr,
                 "Warning: %lld %s no distance (-1: nothing to compare); "
                 "%s left empty\n",
                 missing, missing == 1 ? "pair has" : "pairs have",
                 missing == 1 ? "its cells are" : "their cells are");
}

/* Left of the diagonal, row i is column i of the stored rows, one cell
 * from each: the cell some columns ahead is fetched early, so that its row
 * (most often on a page of its own) is at hand when its turn comes. */
const long long ahead = 16;

/* -f: every row whole. */
static void fulltable(float** rows, long long m, rowout& o) {
  for (long long i = 1; i <= m; i++) {
    for (long long j = 1; j <= m; j++) {
      if (j + ahead < i)
        __builtin_prefetch(&rows[j + ahead - 1][i - j - ahead - 1]);
      o.cell(dist(rows, i, j));
    }
    o.endrow();
  }
}

/* -l: the lower left triangle, with the diagonal where diagzero says. */
static void lowlefttable(float** rows, long long m, rowout& o) {
  for (long long i = diagzero ? 1 : 2; i <= m; i++) {
    for (long long j = 1; j <= (diagzero ? i : i - 1); j++) {
      if (j + ahead < i)
        __builtin_prefetch(&rows[j + ahead - 1][i - j - ahead - 1]);
      o.cell(dist(rows, i, j));
    }
    o.endrow();
  }
}

/* -u: the upper right triangle, blanks before it. */
static void uprighttable(float** rows, long long m, rowout& o) {
  for (long long i = 1; i <= (diagzero ? m : m - 1); i++) {
    for (long long j = 1; j <= (diagzero ? i - 1 : i); j++) o.blank();
    for (long long j = diagzero ? i : i + 1; j <= m; j++)
      o.cell(dist(rows, i, j));
    o.endrow();
  }
}

int tabulate(FILE* in, FILE* out) {
  tabstate s;
  long long n = readrecordsof(in, s);  // its dist() inlined into the loop
  if (debug > 4) printflist(s);
  long long m = countmaps(n);
  /* A spreadsheet's label is a whole name: one cut at a NUL byte would
   * pass for another map's, or for none. */
  if (csvflg && s.nulname) {
    std::fprintf(stderr,
                 "Error: the map id on input line %lld holds a NUL byte\n",
                 s.nulname);
    leave(st_baddata);
  }
  long long namecount = (long long)s.names.size();
  if (namecount != m) {
    std::fprintf(stderr,
                 "Warning: variable names (%lld) not equal maps (%lld)\n",
                 namecount, m);
    if (debug > 0)
      std::fprintf(stderr, "secondname == %s; thridname == %s\n",
                   s.secondname ? s.secondname : "",
                   s.thirdname ? s.thirdname : "");
  }
  if (debug > 1)
    std::fprintf(stderr, "There are %lld distances and %lld maps\n", n, m);
  if (countflg && !csvflg) std::fprintf(out, "%lld\n", m);

  buildtable(s, m);
  if (csvflg) {
    writecsv(s, n, m, out);
    return st_ok;
  }
  if (nameflg) {
    for (size_t k = 0; k < s.names.size(); k++)
      std::fprintf(out, k == 0 ? "%s" : " %s", s.names[k].get());
    std::fputc('\n', out);
  }
  rowout o(out);
  if (full)
    fulltable(s.rows.data(), m, o);
  else if (lowleft)
    lowlefttable(s.rows.data(), m, o);
  else
    uprighttable(s.rows.data(), m, o);
  o.flush();
  return st_ok;
}

static const char* onoff(bool b) { return b ? "ON" : "OFF"; }

static void usage() {
  std::fputs("Usage:\n\ttabulo [-lufezh] [-d N]\n", stderr);
  std::fputs("\t\t-h\tthis message\n", stderr);
  std::fputs("\t\t-L\tdisplay license information\n", stderr);
  std::fprintf(stderr, "\t\t-l\tLower left corner [%s]\n", onoff(lowleft));
  std::fprintf(stderr, "\t\t-u\tUpper right corner [%s]\n", onoff(upright));
  std::fprintf(stderr, "\t\t-f\tFull matrix (implies -z) [%s]\n", onoff(full));
  std::fprintf(stderr, "\t\t-z\tZero's in diagonal [%s]\n", onoff(diagzero));
  std::fprintf(stderr, "\t\t-e\tEmpty diagonals [%s]\n", onoff(!diagzero));
  std::fprintf(stderr, "\t\t-n\tPrint variable names [%s]\n", onoff(nameflg));
  std::fprintf(stderr, "\t\t-c\tPrint number of variables [%s]\n",
               onoff(countflg));
  std::fprintf(stderr, "\t\t-d N\tDebug info level [%d]\n", debug);
  std::fprintf(stderr, "\t\t-x\tFull table as CSV [%s]\n", onoff(csvflg));
}

/* The table's settings back to their defaults, with the shared ones. */
static void reset() {
  resetrun();
  lowleft = true;
  upright = false;
  full = false;
  diagzero = true;
  nameflg = false;
  countflg = false;
  csvflg = false;
}

int tabulo(int argc, char** argv) {
  reset();
  banner("Sort mapgap output", ":");
  int c;
  while ((c = getopt(argc, argv, "cnlufezd:hLx")) != -1) {
    switch (c) {
      case 'c': countflg = true; break;
      case 'x': csvflg = true; break;
      case 'n': nameflg = true; break;
      case 'l':
        lowleft = true;
        upright = full = false;
        break;
      case 'u':
        upright = true;
        lowleft = full = false;
        break;
      case 'f':
        full = true;
        lowleft = upright = false;
        break;
      case 'e': diagzero = false; break;
      case 'z': diagzero = true; break;
      case 'd': setdebug(optarg); break;
      case 'h': usage(); leave(st_ok);
      case 'L': License(stdout); leave(st_ok);
      default: usage(); leave(st_usage);
    }
  }
  if (full) diagzero = true;
  if (optind < argc) {
    usage();
    leave(st_usage);
  }
  return tabulate(stdin, stdout);
}

// tabulo: sorts mapgap output into a table of maps.
#include "tabulo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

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

void* (*tabmalloc)(size_t) = std::malloc;


/* "%s" into a buffer of tokenmax + 1 bytes: skips white space, then takes
 * the run of bytes that are not white space (NUL bytes included, as the
 * conversion takes them).  Returns 1 when stored, 0 when the run is longer
 * than the buffer (which then holds its first tokenmax bytes), EOF when the
 * input ends before the token. */
static int readtoken(scanner& in, char* buf) {
  in.skipspace();
  int c = in.peek();
  if (c == EOF) return EOF;
  int k = 0;
  while (c != EOF && !isws(c)) {
    if (k == tokenmax) {
      buf[k] = 0;
      return 0;
    }
    buf[k++] = (char)c;
    in.adv();
    c = in.peek();
  }
  buf[k] = 0;
  return 1;
}

int readdr(scanner& in, drrec* r) {
  for (const char* p = "DR("; *p; p++) {
    int c = in.peek();
    if (c == EOF) return EOF;
    if (c != (unsigned char)*p) return 0;
    in.adv();
  }
  int got = readtoken(in, r->name1);
  if (got != 1) return got;
  if (readtoken(in, r->name2) != 1) return 1;
  in.skipspace();
  if (in.peek() != '=') return 2;
  in.adv();
  if (!in.readfloat(&r->temp_f)) return 2;
  in.skipspace();
  return 3;
}

size_t cellfmt(char* out, float v) { return fixedfmt(out, cellmax, v, 7, 4); }

namespace {

/* The distance list: values in input order, in blocks. */
const size_t blockvals = 4096;
struct distblock {
  float val[blockvals];
  size_t count;
  distblock* next;
};

/* One element of the name list. */
struct nameel {
  char* name;
  nameel* next;
};

/* Everything the run holds; released when the run ends or unwinds. */
struct tabstate : drsink {
  distblock* dhead = nullptr;
  distblock* dtail = nullptr;
  nameel* nhead = nullptr;
  nameel* ntail = nullptr;
  long long namecount = 0;
  float** rows = nullptr;  // rows[i - 1]: row i of the upper triangle
  long long nrows = 0;     // rows allocated so far

  ~tabstate() {
    while (dhead) {
      distblock* b = dhead->next;
      std::free(dhead);
      dhead = b;
    }
    while (nhead) {
      nameel* e = nhead->next;
      std::free(nhead->name);
      std::free(nhead);
      nhead = e;
    }
    for (long long i = 0; i < nrows; i++) std::free(rows[i]);
    std::free(rows);
  }
  void name(const char* nm, long long n) override;
  void dist(const drrec& r, long long n) override;
};

[[noreturn]] void memerror(long long n) {
  std::fprintf(stderr, "Memory error at line %lld\n", n);
  leave(st_nomem);
}

/* Appends a copy of name to the name list. */
void addname(tabstate& s, const char* name, long long n) {
  char* copy = mystrdup(name);
  if (!copy) memerror(n);
  nameel* e = (nameel*)tabmalloc(sizeof(nameel));
  if (!e) {
    std::free(copy);
    memerror(n);
  }
  e->name = copy;
  e->next = nullptr;
  if (s.ntail)
    s.ntail->next = e;
  else
    s.nhead = e;
  s.ntail = e;
  s.namecount++;
}

void adddist(tabstate& s, float v, long long n) {
  if (!s.dtail || s.dtail->count == blockvals) {
    distblock* b = (distblock*)tabmalloc(sizeof(distblock));
    if (!b) memerror(n);
    b->count = 0;
    b->next = nullptr;
    if (s.dtail)
      s.dtail->next = b;
    else
      s.dhead = b;
    s.dtail = b;
  }
  s.dtail->val[s.dtail->count++] = v;
}

void tabstate::name(const char* nm, long long n) { addname(*this, nm, n); }
void tabstate::dist(const drrec& r, long long n) { adddist(*this, r.temp_f, n); }

void printflist(const tabstate& s) {
  long long k = 0;
  for (const distblock* b = s.dhead; b; b = b->next)
    for (size_t i = 0; i < b->count; i++)
      std::fprintf(stderr, "%lld:  %f\n", ++k, (double)b->val[i]);
}

/*
 * The number of maps m with m(m-1)/2 == n, or 0 when there is none:
 * 8n + 1 must be the square of 2m - 1.
 */
long long mapcount(long long n) {
  if (n < 0 || n > (1ll << 58)) return 0;
  unsigned long long v = 8ull * (unsigned long long)n + 1;
  unsigned long long r = (unsigned long long)std::sqrt((double)v);
  while (r * r > v) r--;
  while ((r + 1) * (r + 1) <= v) r++;
  if (r * r != v) return 0;
  return (long long)((r + 1) / 2);
}

/* Output of the table rows, through a block buffer. */
struct rowout {
  FILE* fp;
  char buf[1 << 16];
  size_t len = 0;
  explicit rowout(FILE* f) : fp(f) {}
  void room() {
    if (len > sizeof buf - cellmax) flush();
  }
  void flush() {
    std::fwrite(buf, 1, len, fp);
    len = 0;
  }
  void cell(float v) {
    room();
    len += cellfmt(buf + len, v);
  }
  void blank() {
    room();
    std::memcpy(buf + len, "       ", 7);
    len += 7;
  }
  void endrow() {
    room();
    buf[len++] = '\n';
  }
};

/* D(i, j): the stored value for i < j, its mirror for i > j, 0 for i = j. */
float dist(float** rows, long long i, long long j) {
  if (i == j) return 0.0f;
  if (i < j) return rows[i - 1][j - i - 1];
  return rows[j - 1][i - j - 1];
}

}  // namespace

drsink::~drsink() {
  std::free(secondname);
  std::free(thirdname);
}

long long readrecords(FILE* in, drsink& s) {
  drrec r;
  r.name1[0] = r.name2[0] = 0;
  r.temp_f = 0;
  bool collecting = true;
  long long n = 0;
  scanner sc(in);

  for (;;) {
    int scanret;
    try {
      scanret = readdr(sc, &r);
    } catch (const std::bad_alloc&) {
      memerror(n + 1);
    }
    if (scanret == EOF) break;
    n++;
    size_t l1 = std::strlen(r.name1), l2 = std::strlen(r.name2);
    if (l1) r.name1[l1 - 1] = 0;
    if (l2) r.name2[l2 - 1] = 0;
    if (scanret < 3) {
      std::fprintf(stderr, "Error on input line %lld\n", n);
      std::fprintf(stderr, "\tscanret == %d\n", scanret);
      std::fprintf(stderr, "\tname1 == %s\n", r.name1);
      std::fprintf(stderr, "\tname2 == %s\n", r.name2);
      std::fprintf(stderr, "\ttemp_f == %f\n", (double)r.temp_f);
      leave(st_baddata);
    }
    if (debug > 3)
      std::fprintf(stderr, "Read in %f from line %lld\n", (double)r.temp_f, n);
    if (collecting) {
      if (n == 1) {
        s.name(r.name1, n);
        s.name(r.name2, n);
        s.secondname = mystrdup(r.name2);
        if (!s.secondname) memerror(n);
      } else if (n == 2) {
        s.name(r.name2, n);
        s.thirdname = mystrdup(r.name2);
        if (!s.thirdname) memerror(n);
      } else if (!std::strcmp(r.name1, s.secondname) &&
                 !std::strcmp(r.name2, s.thirdname)) {
        collecting = false;
      } else {
        s.name(r.name2, n);
      }
    }
    s.dist(r, n);
  }
  /* The scanner takes a failed read for the end of the input; the lines
   * before it are not the whole table. */
  if (sc.err) {
    std::fprintf(stderr, "Error reading standard input after line %lld (%s).  Exiting.\n",
                 n, std::strerror(sc.errnum));
    leave(st_open);
  }
  return n;
}

long long countmaps(long long n) {
  float x = (float)((std::sqrt(8.0 * (double)n + 1.0) + 1.0) * 0.5);
  long long m = mapcount(n);
  if (m == 0) {
    std::fprintf(stderr,
                 "Error: bad number of distances (%lld) suggesting %f maps\n",
                 n, (double)x);
    leave(st_baddata);
  }
  return m;
}

int tabulate(FILE* in, FILE* out) {
  tabstate s;
  long long n = readrecords(in, s);
  if (debug > 4) printflist(s);
  long long m = countmaps(n);
  if (s.namecount != m) {
    std::fprintf(stderr, "Warning: variable names (%lld) not equal maps (%lld)\n",
                 s.namecount, m);
    if (debug > 0)
      std::fprintf(stderr, "secondname == %s; thridname == %s\n",
                   s.secondname ? s.secondname : "",
                   s.thirdname ? s.thirdname : "");
  }
  if (debug > 1)
    std::fprintf(stderr, "There are %lld distances and %lld maps\n", n, m);
  if (countflg && !csvflg) std::fprintf(out, "%lld\n", m);

  /* The strict upper triangle, row by row in input order; each block of
   * the list is released once its values are in the table. */
  if (m > 1) {
    s.rows = (float**)tabmalloc((size_t)(m - 1) * sizeof(float*));
    if (!s.rows) {
      std::fputs("Error: Couldn't get memory for table\n", stderr);
      leave(st_nomem);
    }
    size_t at = 0;
    for (long long i = 1; i < m; i++) {
      float* row = (float*)tabmalloc((size_t)(m - i) * sizeof(float));
      if (!row) {
        std::fprintf(stderr, "Error: Couldn't get mem for %lldth row of table\n", i);
        leave(st_nomem);
      }
      s.rows[s.nrows++] = row;
      for (long long j = 0; j < m - i; j++) {
        if (at == s.dhead->count) {
          distblock* b = s.dhead->next;
          std::free(s.dhead);
          s.dhead = b;
          at = 0;
        }
        row[j] = s.dhead->val[at++];
      }
    }
    while (s.dhead) {
      distblock* b = s.dhead->next;
      std::free(s.dhead);
      s.dhead = b;
    }
    s.dtail = nullptr;
  }

  if (csvflg) {
    std::vector<const char*> labels;
    for (const nameel* e = s.nhead; e; e = e->next) labels.push_back(e->name);
    if (n > 0) csvtable(out, labels, s.rows, m);
    return 0;
  }

  if (nameflg) {
    for (const nameel* e = s.nhead; e; e = e->next)
      std::fprintf(out, e == s.nhead ? "%s" : " %s", e->name);
    std::fputc('\n', out);
  }

  float** rows = s.rows;
  rowout o(out);
  if (full) {
    for (long long i = 1; i <= m; i++) {
      for (long long j = 1; j <= m; j++) o.cell(dist(rows, i, j));
      o.endrow();
    }
  } else if (lowleft) {
    for (long long i = diagzero ? 1 : 2; i <= m; i++) {
      for (long long j = 1; j <= (diagzero ? i : i - 1); j++) o.cell(dist(rows, i, j));
      o.endrow();
    }
  } else {
    for (long long i = 1; i <= (diagzero ? m : m - 1); i++) {
      for (long long j = 1; j <= (diagzero ? i - 1 : i); j++) o.blank();
      for (long long j = diagzero ? i : i + 1; j <= m; j++) o.cell(dist(rows, i, j));
      o.endrow();
    }
  }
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
  std::fprintf(stderr, "\t\t-c\tPrint number of variables [%s]\n", onoff(countflg));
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
      case 'l': lowleft = true; upright = full = false; break;
      case 'u': upright = true; lowleft = full = false; break;
      case 'f': full = true; lowleft = upright = false; break;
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

// The distance lines that mapgap prints, "DR(a, b) = 0.1234", read record by
// record for the tools that take them (tabulo, clusto, grupo).
#include "drread.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "drloop.h"
#include "frame.h"
#include "mapcache.h"
#include "numtext.h"

void drnomem(long long n) {
  std::fprintf(stderr, "Memory error at line %lld\n", n);
  leave(st_nomem);
}

void badvalue::check(const drrec& r, long long n) {
  if (found || (std::isfinite(r.value) && r.value >= 0)) return;
  found = true;
  name1 = r.name1;
  name2 = r.name2;
  value = r.value;
  line = n;
}

void badvalue::refuse() const {
  if (!found) return;
  std::fprintf(stderr,
               "Error: distance between %s and %s on input line %lld is "
               "%.4f, not a finite number >= 0\n",
               name1.c_str(), name2.c_str(), line, value);
  leave(st_baddata);
}

/* "%s" into a buffer of tokenmax + 1 bytes: skips white space, then takes
 * the run of bytes that are not white space (NUL bytes included, as the
 * conversion takes them; *nul tells whether it held one).  Returns 1 when
 * stored, 0 when the run is longer
 * than the buffer (which then holds its first tokenmax bytes), EOF when the
 * input ends before the token. */
static int readtoken(scanner& in, char* buf, bool* nul) {
  in.skipspace();
  int c = in.peek();
  if (c == EOF) return EOF;
  int k = 0;
  *nul = false;
  while (c != EOF && !isws(c)) {
    if (c == 0) *nul = true;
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

/* readdr() byte by byte, through the scanner (drloop.h). */
int drslowread(scanner& in, drrec* r, bool* nul) {
  for (const char* p = "DR("; *p; p++) {
    int c = in.peek();
    if (c == EOF) return EOF;
    if (c != (unsigned char)*p) return 0;
    in.adv();
  }
  int got = readtoken(in, r->name1, &nul[0]);
  if (got != 1) return got;
  if (readtoken(in, r->name2, &nul[1]) != 1) return 1;
  in.skipspace();
  if (in.peek() != '=') return 2;
  in.adv();
  if (!in.readreal(&r->temp_f, &r->value)) return 2;
  in.skipspace();
  return 3;
}

int readdr(scanner& in, drrec* r) {
  size_t len[2];
  bool nul[2];
  return drloop::readone(in, r, len, nul);
}

namespace {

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

}  // namespace

drsink::~drsink() {
  std::free(secondname);
  std::free(thirdname);
}

long long readrecords(FILE* in, drsink& s) { return readrecordsof(in, s); }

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

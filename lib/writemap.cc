// Writers of the map forms.
#include <climits>
#include <cmath>
#include <cstdio>

#include "maprec.h"

writefn writemap = wmap1;

/*
 * Form 1 writes whole numbers, truncated toward zero.  A value outside the
 * int range (or not a number at all) has no int to truncate to; it is held
 * at the nearest end of the range, and a NaN is written as 0, rather than
 * left to an undefined conversion.
 */
static int truncated(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return INT_MAX;
  if (v <= -2147483648.0f) return INT_MIN;
  return (int)v;
}

static void writeform(FILE* fp, maprec* map, const char* nodefmt,
                      bool decimals) {
  int n = map->size;
  std::fprintf(fp, "Map id: %s\n%d\n", map->id, n);
  for (int i = 1; i <= n; i++)
    std::fprintf(fp, nodefmt, map->nodes[i], i == n ? '\n' : ' ');
  for (int i = 1; i <= n; i++) {
    const float* row = map->cell.row(i);
    for (int j = 1; j <= n; j++) {
      char lead = (j % n == 1) ? '\n' : ' ';
      if (decimals)
        std::fprintf(fp, "%c%6.3f", lead, (double)row[j - 1]);
      else
        std::fprintf(fp, "%c%2d", lead, truncated(row[j - 1]));
    }
  }
  std::fputc('\n', fp);
}

void wmap1(FILE* fp, maprec* map) { writeform(fp, map, "%2d%c", false); }
void wmap2(FILE* fp, maprec* map) { writeform(fp, map, "%6d%c", true); }

static void noform(FILE*, maprec*) {
  std::fputs("This writing form does not exist\n", stderr);
}

void wmap3(FILE* fp, maprec* map) { noform(fp, map); }
void wmap4(FILE* fp, maprec* map) { noform(fp, map); }
void wmap5(FILE* fp, maprec* map) { noform(fp, map); }
void wmap6(FILE* fp, maprec* map) { noform(fp, map); }
void wmap7(FILE* fp, maprec* map) { noform(fp, map); }
void wmap8(FILE* fp, maprec* map) { noform(fp, map); }
void wmap9(FILE* fp, maprec* map) { noform(fp, map); }

writefn wmaps[10] = {nullptr, wmap1, wmap2, wmap3, wmap4,
                     wmap5,   wmap6, wmap7, wmap8, wmap9};

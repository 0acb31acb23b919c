// Writers of the map forms.
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "maprec.h"
#include "numtext.h"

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

size_t fixed3(char* out, float v) { return fixedfmt(out, 64, v, 6, 3); }

/*
 * Both forms: the header, the node line, then each row behind a newline
 * (for N >= 2 an empty line stands between the node line and the first row;
 * for N = 1 the single value follows a blank), then a final newline.  The
 * text is built in memory and written at once, byte for byte what the
 * formats "%2d%c" / "%c%2d" (form 1) and "%6d%c" / "%c%6.3f" (form 2) give.
 */
static void writeform(FILE* fp, maprec* map, bool decimals) {
  int n = map->size;
  std::fprintf(fp, "Map id: %s\n%d\n", map->id, n);
  std::string text;
  char cellbuf[80];
  for (int i = 1; i <= n; i++) {
    size_t len = putint(cellbuf, map->nodes[i], decimals ? 6 : 2);
    cellbuf[len++] = i == n ? '\n' : ' ';
    text.append(cellbuf, len);
  }
  for (int i = 1; i <= n; i++) {
    const float* row = map->cell.row(i);
    for (int j = 1; j <= n; j++) {
      cellbuf[0] = (j % n == 1) ? '\n' : ' ';
      size_t len = decimals ? fixed3(cellbuf + 1, row[j - 1])
                            : putint(cellbuf + 1, truncated(row[j - 1]), 2);
      text.append(cellbuf, len + 1);
    }
    if (text.size() > (1u << 16)) {
      std::fwrite(text.data(), 1, text.size(), fp);
      text.clear();
    }
  }
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), fp);
}

void wmap1(FILE* fp, maprec* map) { writeform(fp, map, false); }
void wmap2(FILE* fp, maprec* map) { writeform(fp, map, true); }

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

const writefn wmaps[10] = {nullptr, wmap1, wmap2, wmap3, wmap4,
                     wmap5,   wmap6, wmap7, wmap8, wmap9};

// One-based arrays.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstddef>
#include <cstring>

#include "frame.h"
#include "maprec.h"

/* Bytes for count elements of size each, or 0 when that does not fit.  An
 * empty range still gets one element, so a handle is never null. */
static size_t blocksize(long count, size_t each) {
  if (count < 1) count = 1;
  // Dividing the limit, instead of multiplying count first, keeps the check itself from
  // overflowing.
  if ((unsigned long)count > (size_t)PTRDIFF_MAX / each) return 0;
  return (size_t)count * each;
}

static void* getblock(long count, size_t each, const char* msg) {
  size_t n = blocksize(count, each);
  void* p = n ? std::malloc(n) : nullptr;
  if (!p) {
    std::fputs(msg, stderr);
    leave(st_usage);
  }
  return p;
}

fvec vector(int lo, int hi) {
  fvec v;
  // Widened before the subtraction, since hi - lo can overflow an int. Bounds -2..3 give 6
  // elements.
  v.p = (float*)getblock((long)hi - lo + 1, sizeof(float),
                         "Couldn't get memory in vector()\n");
  v.lo = lo;
  return v;
}

ivec ivector(int lo, int hi) {
  ivec v;
  v.p = (int*)getblock((long)hi - lo + 1, sizeof(int),
                       "Couldn't get memory in ivector()\n");
  v.lo = lo;
  return v;
}

fmat matrix(int rlo, int rhi, int clo, int chi) {
  fmat m;
  long rows = (long)rhi - rlo + 1, cols = (long)chi - clo + 1;
  if (rows < 1) rows = 1;
  if (cols < 1) cols = 1;
  // Both factors are at least 1 here, so the division is valid. A product past the range of long
  // becomes LONG_MAX instead of wrapping to a small count that malloc would grant.
  long cells = (rows > LONG_MAX / cols) ? LONG_MAX : rows * cols;
  m.p = (float*)getblock(cells, sizeof(float),
                         "Couldn't get memory in matrix()\n");
  m.rlo = rlo;
  m.clo = clo;
  m.ncols = cols;
  return m;
}

void free_vector(fvec v, int, int) { std::free(v.p); }
void free_ivector(ivec v, int, int) { std::free(v.p); }
void free_matrix(fmat m, int, int, int, int) { std::free(m.p); }

char* mystrdup(const char* s) {
  size_t n = std::strlen(s) + 1;
  char* d = (char*)std::malloc(n);
  if (d) std::memcpy(d, s, n);
  return d;
}

maprec* blankmap() {
  // malloc runs no member initializers, so each field is set by hand below. A field added to
  // maprec needs its own line here.
  maprec* map = (maprec*)std::malloc(sizeof(maprec));
  if (!map) return nullptr;
  map->cell = fmat();
  map->size = 0;
  map->minnode = map->maxnode = 0;
  map->nodes = ivec();
  map->id = nullptr;
  map->slot = nullptr;
  return map;
}

void emptymap(maprec* map) {
  if (!map) return;
  // Works on a half-filled record too, as free ignores the nulls blankmap put there; rmap1 relies
  // on this when it gives up early. The slot link is not followed.
  free_matrix(map->cell, 1, map->size, 1, map->size);
  free_ivector(map->nodes, 1, map->size);
  std::free(map->id);
  std::free(map);
}

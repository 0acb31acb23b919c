// Readers of the map forms.  Only form 1 yields a map.
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame.h"
#include "maprec.h"
#include "scan.h"

int Maxc = def_maxc;
readfn readmap = rmap1;

namespace {
/* A read that failed (an I/O error, a directory) cut the text short: that
 * is no fault of the map's, and is told apart from one before anything is
 * called malformed.  Any failed read spoils the map, also one that came
 * after its last value, since the last number may have been cut. */
void readfailed(const scanner& in) {
  if (in.err) {
    std::fprintf(stderr, "Error reading map: %s\n", std::strerror(in.errnum));
    leave(st_open);
  }
}
}  // namespace

maprec* rmap1(FILE* fp) {
  /* The handle destroys a half-read map when the reader gives up, so that
   * a failure that a caller catches (a test, a fuzzer) leaves nothing
   * behind. */
  mapptr map(blankmap());
  if (!map) {
    std::fputs("Couldn't get mem for map. Exiting.\n", stderr);
    leave(st_nomem);
  }
  map->id = (char*)std::malloc(idmax + 1);
  if (!map->id) {
    std::fputs("Can't get memory for map name\n", stderr);
    leave(st_nomem);
  }
  map->id[0] = 0;

  scanner in(fp);
  std::string word;
  bool header = in.literal("Map");
  if (header) {
    in.skipspace();
    /* An id with a NUL byte in it would print cut short, and a map written
     * with it could not be read back: it is refused like a missing id. */
    header = in.literal("id:") && in.readword(&word) && word.size() <= idmax &&
             word.find('\0') == std::string::npos;
  }
  if (!header) {
    readfailed(in);
    std::fputs("Error reading map ID.  Exiting.\n", stderr);
    leave(st_baddata);
  }
  std::memcpy(map->id, word.data(), word.size());
  map->id[word.size()] = 0;
  in.skipspace();

  int n = in.lineint();
  if (n <= 1 || n > Maxc) {
    readfailed(in);
    std::fprintf(stderr, "Bad number of nodes (%d) ", n);
    std::fprintf(stderr, "in map %s.\n", map->id);
    std::fprintf(stderr, "Should be 1 < N <= %d\n", Maxc);
    leave(st_baddata);
  }
  map->nodes = ivector(1, n);
  map->cell = matrix(1, n, 1, n);
  map->size = n;
  map->minnode = Maxc;
  map->maxnode = 1;

  for (int i = 1; i <= n; i++) {
    int v;
    if (!in.readint(&v)) {
      readfailed(in);
      std::fputs("Error reading node numbers ", stderr);
      std::fprintf(stderr, "in map %s.  Exiting\n", map->id);
      leave(st_baddata);
    }
    if (v <= 0 || v > Maxc) {
      readfailed(in);
      std::fprintf(stderr, "Bad node number %d. Exiting.\n", v);
      leave(st_badnode);
    }
    map->nodes[i] = v;
    if (v < map->minnode) map->minnode = v;
    if (v > map->maxnode) map->maxnode = v;
  }

  long count = (long)n * n;
  if (in.readfloats(map->cell.p, count) < count) {
    readfailed(in);
    std::fputs("Error reading map.  Exiting.\n", stderr);
    leave(st_baddata);
  }
  readfailed(in);
  in.done();
  return map.release();
}

static maprec* noform(int form) {
  std::fprintf(stderr, "Map form %d is not an available form.  ", form);
  std::fputs("Map was not read\n", stderr);
  return nullptr;
}

maprec* rmap2(FILE*) { return noform(2); }
maprec* rmap3(FILE*) { return noform(3); }
maprec* rmap4(FILE*) { return noform(4); }
maprec* rmap5(FILE*) { return noform(5); }
maprec* rmap6(FILE*) { return noform(6); }
maprec* rmap7(FILE*) { return noform(7); }
maprec* rmap8(FILE*) { return noform(8); }
maprec* rmap9(FILE*) { return noform(9); }

const readfn rmaps[10] = {nullptr, rmap1, rmap2, rmap3, rmap4,
                    rmap5,   rmap6, rmap7, rmap8, rmap9};

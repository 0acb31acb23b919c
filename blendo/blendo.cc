// blendo: the average of a list of maps over the nodes most of them share.
#include "blendo.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "frame.h"
#include "mapcache.h"
#include "maprun.h"
#include "mapsum.h"
#include "progress.h"
#include "scale.h"

// Also handed to mapfiles as a callback, so it only prints and returns; the caller picks the exit
// status, st_ok for -h and st_usage for an unknown option.
static void usage(const char* prog) {
  std::fprintf(stderr, "Usage: %s [options] file [files]\n", prog);
  std::fprintf(stderr, "   or  %s [options] -f listfile\n", prog);
  std::fputs("\tfile and files contain maps\n", stderr);
  std::fputs("\tlistfile contains a list of files\n", stderr);
  std::fputs("\tOptions:\n", stderr);
  std::fputs("\t\t-h\tdisplay this message\n", stderr);
  std::fputs("\t\t-L\tdisplay License infomation\n", stderr);
  std::fputs("\t\t-v\tset verbose flag [off]\n", stderr);
  std::fprintf(stderr, "\t\t-d N\tset debug level flag [%d]\n", def_debug);
  std::fprintf(stderr, "\t\t-p num\tset cutoff percent to num [%d]\n",
               def_percent);
  std::fprintf(stderr, "\t\t-n name\tset map id to name [%s]\n", def_avrid);
  std::fprintf(stderr, "\t\t-m num\tset max. maps in list [%d]\n", def_maxf);
}

/* A copy of name as the result id, in place of the one held before. */
static void setid(ownedstr* id, const char* name) {
  // Tested only after the reset, so a repeated -n first frees the earlier name and the last one
  // given wins.
  id->reset(mystrdup(name));
  if (!*id) {
    std::fputs("Couldn't get mem for map id.  Exiting.\n", stderr);
    leave(st_nomem);
  }
}

// Works in place, turning the sums in avr into means: a sum of 7 with a count of 2 becomes 3.5. It
// may run only once on a pair of maps, after the last addtomaps.
void makeaver(maprec* avr, maprec* cnt) {
  int n = avr->size;
  for (int i = 1; i <= n; i++) {
    float* sums = avr->cell.row(i);
    const float* counts = cnt->cell.row(i);
    for (int j = 1; j <= n; j++) {
      // Row pointers start at 0 while i and j start at 1, hence j - 1. A count of 3 gives
      // floor(3.49999) = 3; a count of 0 stays 0 and skips the division, for a pair that no map
      // holds.
      double c = std::floor((double)counts[j - 1] + 0.49999);
      if (c != 0) sums[j - 1] = (float)(sums[j - 1] / c);
    }
  }
}

// Takes a position from 0. Failure ends the run here, so neither pass has to test for null.
static maprec* fetch(const namelist& names, size_t i) {
  maprec* map = listmap(names, i);
  if (!map) {
    std::fputs("blendo: Couldn't get map. Exiting\n", stderr);
    leave(st_baddata);
  }
  return map;
}

int blendo(int argc, char** argv) {
  const char* prog = argv[0];
  resetrun();
  int percent = def_percent;
  const char* listname = nullptr;
  ownedstr id;

  setid(&id, def_avrid);
  banner("Average map", ".");
  int c;
  while ((c = getopt(argc, argv, "n:vd:hf:p:Lm:")) != -1) {
    switch (c) {
      case 'n': setid(&id, optarg); break;
      case 'v': setverbose(); break;
      case 'd': setdebug(optarg); break;
      // leave() does not come back, so the cases that end in it need no break.
      case 'h': usage(prog); leave(st_ok);
      case 'f': listname = optarg; break;
      case 'p': percent = atoisat(optarg); break;
      case 'm': setmaxf(optarg); break;
      case 'L': License(stdout); leave(st_ok);
      default: usage(prog); leave(st_usage);
    }
  }
  namelist names = mapfiles(prog, listname, argc, argv, Maxf, 1,
                            "Couldn't get mem for file names.  Exiting.\n",
                            "Couldn't get mem for file names\n", usage, "-m");
  int n = (int)names.size();
  if (debug > 4) std::fprintf(stderr, "Read in all %d file names\n", n);
  if (debug > 5)
    for (int i = 0; i < n; i++)
      std::fprintf(stderr, "%3d: %s\n", i + 1, names[i]);

  ivec counts = ivector(1, Maxc);
  std::unique_ptr<int, freer> countsblock(counts.p);
  // addtonodes only increments, so every node number must start from 0.
  for (int j = 1; j <= Maxc; j++) counts[j] = 0;
  int slots = n < avr_cacheslots ? n : avr_cacheslots;
  makecache(slots);
  if (debug > 6)
    std::fprintf(stderr, "allocated map cache size of %d\n", slots);

  progressguard shown;  // on a terminal only
  // Both passes count towards one total: with 5 maps the first reports 1 to 5 and the second 6 to
  // 10.
  long long reads = 2 * (long long)names.size();
  progressstart("maps read", reads);
  for (size_t i = 0; i < names.size(); i++) {
    maprec* map = fetch(names, i);
    /* Each map once, in the first pass: a typo of 33 for 3 moves every
     * mean it enters, and the average map shows no sign of it. */
    double far = beyondscale(map, def_scalemost);
    if (far != 0)
      std::fprintf(stderr,
                   "Warning: map %s holds an influence of %g, beyond the "
                   "scale's largest influence %g; the average may lie beyond "
                   "the scale too\n",
                   map->id, far, def_scalemost);
    addtonodes(counts, map);
    // KEEP here and RELEASE in the second pass, because every map is fetched once more after the
    // cutoff is known.
    freemap(map, KEEP);
    progressat((long long)i + 1);
  }
  if (debug > 5) std::fputs("Completed first pass\n", stderr);

  /* Wide, so that no percentage overflows; the same value as int arithmetic
   * wherever that does not overflow. */
  long long cutoff = (long long)n * percent / 100 + 1;
  if (debug > 5) std::fprintf(stderr, "cutoff == %lld nodes\n", cutoff);

  // The string stays with id until the null test is past, since buildsummap gives the map its id
  // only on success. Releasing it afterwards keeps it from being freed by both owners.
  mapptr avrmap(buildsummap(counts, cutoff, id.get()));
  if (!avrmap) {
    std::fputs("Error building avr map.  Exiting\n", stderr);
    leave(st_nomem);
  }
  id.release();  // the map's own now
  maprec* avr = avrmap.get();
  if (debug > 6) {
    std::fputs("constructed avr_map ", stderr);
    std::fprintf(stderr, "named (%s) with size %d\n", avr->id, avr->size);
  }

  // With no pair of different nodes to average, the map goes out as built, all zeros, and the
  // second pass is skipped. This still counts as success.
  if (avr->size <= 1) {
    wmap2(stdout, avr);
    std::fputs("blendo warning: resulting map is too small: ", stderr);
    std::fprintf(stderr, "contains only %s\n",
                 avr->size == 1 ? "1 node" : "0 nodes");
    return st_ok;
  }

  // Must be copied before anything is added: avr is still all zeros, so the copy serves as a set
  // of zero counts, with the nodes in the same order as addtomaps needs.
  mapptr cntmap(mapdup(avr));
  maprec* cnt = cntmap.get();
  if (!cnt) {
    std::fputs("Error building counting map\n", stderr);
    leave(st_nomem);
  }
  if (debug > 6) {
    std::fputs("constructed sum_map ", stderr);
    std::fprintf(stderr, "named (%s) with size %d\n", cnt->id, cnt->size);
  }

  for (size_t i = 0; i < names.size(); i++) {
    maprec* map = fetch(names, i);
    // Counts are kept per cell, so each influence is later divided by the number of maps holding
    // both its nodes, not by the number of maps read.
    addtomaps(map, avr, cnt);
    freemap(map, RELEASE);
    progressat(reads / 2 + (long long)i + 1);
  }
  progressend();
  if (debug > 5) std::fputs("completed second pass\n", stderr);

  // The raw sums can be shown only here, as makeaver overwrites them.
  if (debug > 7) {
    std::fputs("avemap before division\n", stderr);
    wmap2(stderr, avr);
    std::fputs("counting map\n", stderr);
    wmap1(stderr, cnt);
  }
  makeaver(avr, cnt);
  if (debug > 6) std::fputs("have calculated average\n", stderr);

  wmap2(stdout, avr);
  return st_ok;
}

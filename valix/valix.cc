// valix: in-degree and out-degree of every node of a map.
#include "valix.h"

#include <cmath>
#include <cstdlib>
#include <unistd.h>

#include "frame.h"
#include "indices.h"
#include "mapcache.h"
#include "maprun.h"
#include "scale.h"

static void usage(const char* prog) {
  std::fprintf(stderr, "Usage: %s [options] file\n", prog);
  std::fprintf(stderr, "   or  %s [options] -f listfile\n", prog);
  std::fputs("\tfiles contains a map\n", stderr);
  std::fputs("\tlistfile contains a list of files\n", stderr);
  std::fputs("\tOptions:\n", stderr);
  std::fputs("\t\t-h\tdisplay this message\n", stderr);
  std::fputs("\t\t-L\tdisplay license information\n", stderr);
  std::fputs("\t\t-v\tset verbose flag [off]\n", stderr);
  std::fprintf(stderr, "\t\t-d num\tset debug flag to num [%d]\n", def_debug);
  std::fprintf(stderr, "\t\t-n num\tset max. distinct nodes [%d]\n", def_maxc);
  std::fprintf(stderr, "\t\t-m num\tset max. maps in list [%d]\n", def_maxf);
  std::fprintf(stderr, "\t\t-t num\tset type of map file [%d]\n", def_form);
  std::fprintf(stderr, "\t\t-A num\tset alpha to num [%d]\n", def_alpha);
  std::fputs("\t\t-s\tprint structure indices instead [off]\n", stderr);
  std::fputs("\t\t-N file\tname the concepts from file\n", stderr);
  std::fprintf(stderr, "\t\t-W num\tset largest influence of the scale [%g]\n",
               def_valixW);
}

/* One block: for each node, the count of non-zero cells in its column (in)
 * or row (out) and the sum of their absolute values, in index order. */
static void block(FILE* fp, const maprec* map, bool in, const concepts* names) {
  int n = map->size;
  for (int a = 1; a <= n; a++) {
    int count = 0;
    double strength = 0;
    for (int k = 1; k <= n; k++) {
      float v = in ? map->cell[k][a] : map->cell[a][k];
      if (v != 0) count++;
      strength += std::fabs((double)v);
    }
    std::fprintf(fp, "\t\t%5d: %5d  (%+6.3f)", map->nodes[a], count, strength);
    const char* name = names ? conceptname(*names, map->nodes[a]) : nullptr;
    if (name) std::fprintf(fp, "  %s", name);
    std::fputc('\n', fp);
  }
}

void degrees(FILE* fp, const maprec* map, const concepts* names) {
  std::fprintf(fp, "In-degrees for map %s:\n", map->id);
  block(fp, map, true, names);
  if (debug >= 3) std::fprintf(stderr, "Map %s: ", map->id);
  std::fprintf(fp, "Out-degrees for map %s\n", map->id);
  block(fp, map, false, names);
  if (debug >= 3) std::fprintf(stderr, "Map %s: ", map->id);
}

/* The settings of a run. */
struct valixrun {
  bool structure = false;  // -s: index table instead of the degree report
  double W = def_valixW;   // -W: the cells are divided by it for -s
  double limit = def_scalemost;  // influences beyond it are warned of (-s)
  const concepts* names = nullptr;
};

/* The report of one map read from file. */
static void report(const valixrun& run, const char* file, const maprec* map,
                   bool header) {
  if (!run.structure) {
    degrees(stdout, map, run.names);
    return;
  }
  double far = beyondscale(map, run.limit);
  if (far != 0)
    std::fprintf(stderr,
                 "Warning: map %s holds an influence of %g, beyond the "
                 "scale's largest influence %g; its indices are not on the "
                 "scale\n",
                 map->id, far, run.limit);
  indexreport(stdout, file, map, header, debug >= 2, run.names, run.W);
}

int valix(int argc, char** argv) {
  const char* prog = argv[0];
  resetrun();
  const char* listname = nullptr;
  valixrun run;
  const char* namesfile = nullptr;

  banner("Vorel Valix", ".");
  int c;
  while ((c = getopt(argc, argv, "A:n:t:m:vd:hf:LsN:W:")) != -1) {
    switch (c) {
      case 'A': {
        int alpha;
        if (!numarg(optarg, &alpha) || (alpha != 0 && alpha != 1))
          proceeding("alpha must be 1 or 0.  ", def_alpha);
        break;
      }
      case 'n': setmaxc(optarg); break;
      case 't': settype(optarg); break;
      case 'm': setmaxf(optarg); break;
      case 'v': setverbose(); break;
      case 'd': setdebug(optarg); break;
      case 'h': usage(prog); leave(st_ok);
      case 'f': listname = optarg; break;
      case 'L': License(stdout); leave(st_ok);
      case 's': run.structure = true; break;
      case 'N': namesfile = optarg; break;
      case 'W': run.W = run.limit = positiveopt(prog, 'W', optarg); break;
      case '?': usage(prog); leave(st_usage);
      default: break;
    }
  }
  int left = argc - optind;
  bool list = listname && *listname;
  /* The concept file is read once the options are all in (so that -n
   * bounds its numbers) and the command line has been found sound. */
  concepts named;

  if (!list && left == 1) {
    if (namesfile) named = readconcepts(namesfile, Maxc), run.names = &named;
    const char* file = argv[optind];
    mapptr map(uncachedmap(prog, file));
    if (!map) {
      std::fputs("Problem reading map\n", stderr);
      leave(st_baddata);
    }
    report(run, file, map.get(), true);
    return st_ok;
  }
  if (!list && left == 0) {
    std::fprintf(stderr, "Wrong number (%d) of arguments.\n", left);
    usage(prog);
    leave(st_usage);
  }
  if (list && left > 0) {
    std::fputs("Too many arguments.\n", stderr);
    usage(prog);
    leave(st_usage);
  }
  if (namesfile) named = readconcepts(namesfile, Maxc), run.names = &named;
  /* Several operands are a list of their own, taken whole, whatever -m. */
  namelist names =
      list ? readlist(prog, listname, Maxf,
                      "Couldn't get mem for file name array.\n", 0, "-m")
           : copyargs(argc, argv, optind,
                      "Couldn't get mem for file name array.\n");
  if (run.structure) indexheader(stdout);
  int unread = 0;
  for (size_t k = 0; k < names.size(); k++) {
    const char* name = names[k];
    FILE* fp = names.usable(k) ? std::fopen(name, "r") : nullptr;
    if (!fp) {
      std::fprintf(stderr, "Couldn't read map %s\n", name);
      unread++;
      continue;
    }
    mapptr map;
    {
      closer guard{fp};
      map.reset(readnamed(fp, name));
    }
    if (!map) {
      unread++;
      continue;
    }
    report(run, name, map.get(), false);
  }
  return endrun(unread, (int)names.size());
}

// valix: in-degree and out-degree of every node of a map.
#include "valix.h"

#include <cmath>
#include <cstdlib>
#include <unistd.h>

#include "frame.h"
#include "mapcache.h"

static void usage(const char* prog) {
  std::fprintf(stderr, "Usage: %s [options] file\n", prog);
  std::fprintf(stderr, "   or  %s [options] -f listfile\n", prog);
  std::fputs("\tfiles contains a map\n", stderr);
  std::fputs("\tlistfile contains a list of files\n", stderr);
  std::fputs("\tOptions:\n", stderr);
  std::fputs("\t\t-h\tdisplay this message\n", stderr);
  std::fputs("\t\t-L\tdisplay license information\n", stderr);
  std::fputs("\t\t-v\tset verbose flag [off]\n", stderr);
  std::fprintf(stderr, "\t\t-d num\tset debug flag to num [%d]\n", 0);
  std::fprintf(stderr, "\t\t-n num\tset max. distinct nodes [%d]\n", 300);
  std::fprintf(stderr, "\t\t-m num\tset max. maps in list [%d]\n", 200);
  std::fputs("\t\t-t num\tset type of map file [1]\n", stderr);
  std::fprintf(stderr, "\t\t-A num\tset alpha to num [%d]\n", 1);
  std::fputs("\t\t-N file\tname the concepts from file\n", stderr);
}

/* One block: for each node, the count of non-zero cells in its column (in)
 * or row (out) and the sum of their absolute values, in index order. */
static void block(FILE* fp, maprec* map, bool in, const concepts* names) {
  int n = map->size;
  for (int a = 1; a <= n; a++) {
    int count = 0;
    double strength = 0;
    for (int k = 1; k <= n; k++) {
      float v = in ? map->cell[k][a] : map->cell[a][k];
      if (v != 0) count++;
      strength += std::fabs((double)v);
    }
    std::fprintf(fp, "\t\t%5d: %5d  (%+6.3f)", map->nodes[a], count,
                 strength);
    const char* name = names ? conceptname(*names, map->nodes[a]) : nullptr;
    if (name) std::fprintf(fp, "  %s", name);
    std::fputc('\n', fp);
  }
}

void degrees(FILE* fp, maprec* map, const concepts* names) {
  std::fprintf(fp, "In-degrees for map %s:\n", map->id);
  block(fp, map, true, names);
  if (debug >= 3) std::fprintf(stderr, "Map %s: ", map->id);
  std::fprintf(fp, "Out-degrees for map %s\n", map->id);
  block(fp, map, false, names);
  if (debug >= 3) std::fprintf(stderr, "Map %s: ", map->id);
}

int valix(int argc, char** argv) {
  const char* prog = argv[0];
  debug = 0;
  Maxc = 300;
  Maxf = 200;
  readmap = rmap1;
  const char* listname = nullptr;
  const char* namesfile = nullptr;

  banner("Vorel Valix", ".");
  optind = 0;
  int c;
  while ((c = getopt(argc, argv, "A:n:t:m:vd:hf:LN:")) != -1) {
    switch (c) {
      case 'A': {
        int alpha;
        if (!numarg(optarg, &alpha) || (alpha != 0 && alpha != 1))
          proceeding("alpha must be 1 or 0.  ", 1);
        break;
      }
      case 'n': setmaxc(optarg); break;
      case 't': settype(optarg); break;
      case 'm': setmaxf(optarg); break;
      case 'v': setverbose(); break;
      case 'd': setdebug(optarg); break;
      case 'h': usage(prog); leave(0);
      case 'f': listname = optarg; break;
      case 'N': namesfile = optarg; break;
      case 'L': License(stdout); leave(0);
      case '?': usage(prog); leave(1);
      default: break;
    }
  }
  int left = argc - optind;
  /* The concept file is read once the options are all in (so that -n
   * bounds its numbers) and the command line has been found sound. */
  concepts named;
  const concepts* cnames = nullptr;

  if (!listname || !*listname) {
    if (left != 1) {
      std::fprintf(stderr, "Wrong number (%d) of arguments.\n", left);
      usage(prog);
      leave(1);
    }
    if (namesfile) named = readconcepts(namesfile, Maxc), cnames = &named;
    const char* file = argv[optind];
    FILE* fp = std::fopen(file, "r");
    if (!fp) {
      std::fprintf(stderr, "%s: Error reading file %s. Exiting\n", prog, file);
      leave(2);
    }
    maprec* map;
    {
      closer guard{fp};
      map = readmap(fp);
    }
    if (!map) {
      std::fputs("Problem reading map\n", stderr);
      leave(6);
    }
    degrees(stdout, map, cnames);
    emptymap(map);
    return 0;
  }

  if (left > 0) {
    std::fputs("Too many arguments.\n", stderr);
    usage(prog);
    leave(1);
  }
  if (namesfile) named = readconcepts(namesfile, Maxc), cnames = &named;
  std::vector<char*> names =
      readlist(prog, listname, Maxf, "Couldn't get mem for file name array.\n", 0);
  for (char* name : names) {
    FILE* fp = std::fopen(name, "r");
    if (!fp) {
      std::fprintf(stderr, "Couldn't read map %s\n", name);
      continue;
    }
    maprec* map;
    try {
      closer guard{fp};
      map = readmap(fp);
    } catch (...) {
      for (char* s : names) std::free(s);
      throw;
    }
    if (map) {
      degrees(stdout, map, cnames);
      emptymap(map);
    }
  }
  for (char* s : names) std::free(s);
  return 0;
}
